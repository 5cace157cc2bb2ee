// Heading correction from the magnetometer, with the detection of magnetic disturbances.
//
// A disturbance is a field whose norm or dip angle differs from an accepted reference. The
// reference is learnt from a candidate field that stays steady while the sensor turns (a field
// that is steady in the reference frame while the sensor turns is the earth's, not one carried
// along with the sensor), and follows slow changes of the undisturbed field. While disturbed, the
// heading correction is off for a limited time and then weakened.

#include <algorithm>
#include <cmath>

#include "imu/estimator_math.h"
#include "imu/orientation_estimator.h"

namespace tallowin {

using namespace estmath;

namespace {

// Norm within relative_tolerance of norm_ref and dip within dip_tolerance_rad of dip_ref. A
// norm_ref of 0 (no reference) never matches.
bool FieldMatches(double norm, double dip_rad, double norm_ref, double dip_ref_rad,
                  double relative_tolerance, double dip_tolerance_rad) {
  return std::fabs(norm - norm_ref) < relative_tolerance * norm_ref &&
         std::fabs(dip_rad - dip_ref_rad) < dip_tolerance_rad;
}

}  // namespace

void OrientationEstimator::UpdateMag(const double mag[3]) {
  if (IsNoSample(mag)) return;
  if (params_.rest_bias_estimation) MagRestTest(mag);

  OrientationEstimatorState& s = state_;
  const OrientationEstimatorParams& p = params_;
  const double mag_ts = coefficients_.mag_ts;
  double q6[4];
  GetOrientation6D(q6);
  double m_ref[3];
  QuaternionRotate(q6, mag, m_ref);
  if (p.mag_disturbance_rejection) DetectMagDisturbance(m_ref);

  const double e = WrapOnce(std::atan2(m_ref[0], m_ref[1]) - s.heading_offset);
  s.last_heading_error = e;

  double k = coefficients_.mag_gain;
  if (p.mag_disturbance_rejection) {
    if (s.mag_disturbance_detected) {
      if (s.mag_rejection_time <= p.mag_rejection_time_limit) {
        s.mag_rejection_time += mag_ts;
        k = 0.0;
      } else {
        k /= p.mag_rejection_gain_divisor;
      }
    } else {
      s.mag_rejection_time =
          std::max(s.mag_rejection_time - mag_ts * p.mag_rejection_gain_divisor, 0.0);
    }
  }

  // The first samples take the gains 1, 1/2, 1/3, ...: the offset becomes their mean error.
  if (s.mag_startup_gain != 0.0) {
    if (s.mag_startup_gain > k) k = s.mag_startup_gain;
    s.mag_startup_gain = s.mag_startup_gain / (s.mag_startup_gain + 1.0);
    if (s.mag_startup_gain * p.mag_time_constant < mag_ts) s.mag_startup_gain = 0.0;
  }

  s.heading_offset += k * e;
  s.last_heading_correction_rate = k * e / mag_ts;
  s.heading_offset = WrapOnce(s.heading_offset);
}

void OrientationEstimator::DetectMagDisturbance(const double m_ref[3]) {
  OrientationEstimatorState& s = state_;
  const OrientationEstimatorParams& p = params_;
  const OrientationEstimatorCoefficients& c = coefficients_;

  const double norm = VectorNorm(m_ref, 3);
  s.mag_norm_dip[0] = norm;
  // The dip is the field's angle below the horizontal (positive where the field points down).
  s.mag_norm_dip[1] = -std::asin(std::clamp(m_ref[2] / norm, -1.0, 1.0));
  if (p.mag_norm_dip_time_constant > 0.0) {
    LowPassVector(s.mag_norm_dip, 2, p.mag_norm_dip_time_constant, c.mag_ts, c.mag_norm_dip_b,
                  c.mag_norm_dip_a, s.mag_norm_dip_lp_state, s.mag_norm_dip);
  }
  const double n = s.mag_norm_dip[0];
  const double dip_rad = s.mag_norm_dip[1];
  const double dip_tolerance_rad = p.mag_dip_threshold * kDegToRad;

  if (FieldMatches(n, dip_rad, s.mag_reference_norm, s.mag_reference_dip, p.mag_norm_threshold,
                   dip_tolerance_rad)) {
    s.mag_undisturbed_time += c.mag_ts;
    if (s.mag_undisturbed_time >= p.mag_settle_time) {
      s.mag_disturbance_detected = false;
      s.mag_reference_norm += c.mag_reference_gain * (n - s.mag_reference_norm);
      s.mag_reference_dip += c.mag_reference_gain * (dip_rad - s.mag_reference_dip);
    }
  } else {
    s.mag_undisturbed_time = 0.0;
    s.mag_disturbance_detected = true;
  }

  if (!FieldMatches(n, dip_rad, s.mag_candidate_norm, s.mag_candidate_dip, p.mag_norm_threshold,
                    dip_tolerance_rad)) {
    s.mag_candidate_time = 0.0;
    s.mag_candidate_norm = n;
    s.mag_candidate_dip = dip_rad;
    return;
  }
  // Only time spent turning counts: a field that stays steady while the sensor is still proves
  // nothing.
  if (VectorNorm(s.rest_gyro_lp, 3) >= p.mag_candidate_min_gyro * kDegToRad) {
    s.mag_candidate_time += c.mag_ts;
  }
  s.mag_candidate_norm += c.mag_reference_gain * (n - s.mag_candidate_norm);
  s.mag_candidate_dip += c.mag_reference_gain * (dip_rad - s.mag_candidate_dip);
  const bool accepted =
      s.mag_candidate_time >= p.mag_candidate_accept_time ||
      (s.mag_reference_norm == 0.0 && s.mag_candidate_time >= p.mag_candidate_first_accept_time);
  if (s.mag_disturbance_detected && accepted) {
    s.mag_reference_norm = s.mag_candidate_norm;
    s.mag_reference_dip = s.mag_candidate_dip;
    s.mag_disturbance_detected = false;
    s.mag_undisturbed_time = p.mag_settle_time;
  }
}

void OrientationEstimator::SetMagReference(double norm, double dip_rad) {
  if (!AcceptFinite(norm, "magnetic reference norm") ||
      !AcceptFinite(dip_rad, "magnetic reference dip")) {
    return;
  }
  state_.mag_reference_norm = norm;
  state_.mag_reference_dip = dip_rad;
}

void OrientationEstimator::SetMagDisturbanceRejectionEnabled(bool enabled) {
  if (enabled == params_.mag_disturbance_rejection) return;
  params_.mag_disturbance_rejection = enabled;
  OrientationEstimatorState& s = state_;
  s.mag_rejection_time = params_.mag_rejection_time_limit;
  s.mag_reference_norm = 0.0;
  s.mag_reference_dip = 0.0;
  s.mag_undisturbed_time = 0.0;
  s.mag_candidate_norm = -1.0;
  s.mag_candidate_dip = 0.0;
  s.mag_candidate_time = 0.0;
  s.mag_disturbance_detected = true;
  std::fill(s.mag_norm_dip_lp_state, s.mag_norm_dip_lp_state + 4, QuietNaN());
}

}  // namespace tallowin
