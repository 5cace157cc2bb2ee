#include "imu/offline_estimation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "imu/estimator_math.h"
#include "imu/orientation_estimator.h"

namespace tallowin {

using namespace estmath;

namespace offline {

void IntegrateGyroBatch(const double* gyro, const double* bias, std::size_t n, double ts_s,
                        double* out) {
  double q[4];
  QuaternionSetIdentity(q);
  for (std::size_t i = 0; i < n; ++i) {
    const double* g = gyro + 3 * i;
    const double* b = bias + 3 * i;
    const double rate_rad_s[3] = {g[0] - b[0], g[1] - b[1], g[2] - b[2]};
    IntegrateRate(q, rate_rad_s, ts_s);
    std::copy(q, q + 4, out + 4 * i);
  }
}

void LowPassVectorForwardBackward(double* data, std::size_t n, double ts_s, double tau_s) {
  if (n == 0) return;
  double b[3];
  double a[2];
  LowPassCoefficients(tau_s, ts_s, b, a);
  double state[6];
  std::fill(state, state + 6, QuietNaN());
  for (std::size_t i = 0; i < n; ++i) {
    LowPassVector(data + 3 * i, 3, tau_s, ts_s, b, a, state, data + 3 * i);
  }
  const double* last = data + 3 * (n - 1);
  for (int k = 0; k < 3; ++k) LowPassInitialState(last[k], b, a, state + 2 * k);
  for (std::size_t j = 0; j < n; ++j) {
    double* x = data + 3 * (n - 1 - j);
    LowPassVector(x, 3, tau_s, ts_s, b, a, state, x);
  }
}

void InclinationCorrectBatch(const double* q3, const double* acc, std::size_t n, double* out) {
  double c[4];
  QuaternionSetIdentity(c);
  for (std::size_t i = 0; i < n; ++i) {
    double v[3];
    QuaternionRotate(c, acc + 3 * i, v);
    NormalizeVector(v, 3);
    double correction[4];
    ShortestTurnOntoZ(v, correction);
    QuaternionMultiply(correction, c, c);
    NormalizeVector(c, 4);
    QuaternionMultiply(c, q3 + 4 * i, out + 4 * i);
  }
}

void HeadingAnglesBatch(const double* q6, const double* mag, std::size_t n, double* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const double* m = mag + 3 * i;
    if (IsNoSample(m)) {
      out[i] = QuietNaN();
      continue;
    }
    double m_ref[3];
    QuaternionRotate(q6 + 4 * i, m, m_ref);
    out[i] = std::atan2(m_ref[0], m_ref[1]);
  }
}

void FilterHeadingOffsetsBatch(const std::uint8_t* disturbed, std::size_t n, double ts_s,
                               const OrientationEstimatorParams& params, bool backward,
                               double* values) {
  auto index = [&](std::size_t j) { return backward ? n - 1 - j : j; };
  // Held before the first measured angle as well: the pass starts from that angle.
  double delta = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    if (!std::isnan(values[index(j)])) {
      delta = values[index(j)];
      break;
    }
  }
  const double k0 = GainFromTimeConstant(params.mag_time_constant, ts_s);
  double startup_gain = 1.0;
  double rejection_time = 0.0;  // each pass starts with the full allowance
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t p = index(j);
    if (std::isnan(values[p])) {
      values[p] = delta;
      continue;
    }
    const double e = WrapOnce(values[p] - delta);
    double k = k0;
    if (params.mag_disturbance_rejection) {
      if (disturbed[p] != 0) {
        if (rejection_time <= params.mag_rejection_time_limit) {
          rejection_time += ts_s;
          k = 0.0;
        } else {
          k /= params.mag_rejection_gain_divisor;
        }
      } else {
        rejection_time = std::max(0.0, rejection_time - ts_s * params.mag_rejection_gain_divisor);
      }
    }
    if (startup_gain != 0.0) {
      if (startup_gain > k) k = startup_gain;
      startup_gain = startup_gain / (startup_gain + 1.0);
      if (startup_gain * params.mag_time_constant < ts_s) startup_gain = 0.0;
    }
    delta = WrapOnce(delta + k * e);
    values[p] = delta;
  }
}

}  // namespace offline

namespace {

// Working memory of one call: the outputs the caller left out and the buffers of the passes.
// Every element is written before it is read, so nothing is zero-filled (which for a long
// recording is a pass over hundreds of megabytes). Nothing is allocated when any of it cannot
// be had.
class OfflineBuffers {
 public:
  OfflineBuffers(std::size_t n, bool need_6d, bool need_heading, bool need_bias,
                 bool need_disturbed) {
    // Per sample: the forward information matrix (9), whose room the gyroscope-only quaternions
    // (4) and the filtered accelerations (3) take over once the biases are fused, and the
    // outputs the caller did not give.
    const std::size_t per_sample =
        9 + (need_6d ? 4 : 0) + (need_heading ? 1 : 0) + (need_bias ? 3 : 0);
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(double) / per_sample) return;
    doubles_.reset(new (std::nothrow) double[n * per_sample]);
    if (need_disturbed) bytes_.reset(new (std::nothrow) std::uint8_t[n]);
    if (doubles_ == nullptr || (need_disturbed && bytes_ == nullptr)) return;
    double* next = doubles_.get();
    auto take = [&](std::size_t count) {
      double* start = next;
      next += count;
      return start;
    };
    information = take(9 * n);
    q3 = information;
    accel_gyro_frame = information + 4 * n;
    if (need_6d) q6 = take(4 * n);
    if (need_heading) heading = take(n);
    if (need_bias) bias = take(3 * n);
    disturbed = bytes_.get();
    ok = true;
  }

  bool ok = false;
  double* information = nullptr;       // [n][9] until the biases are fused
  double* q3 = nullptr;                // [n][4] afterwards
  double* accel_gyro_frame = nullptr;  // [n][3] afterwards
  double* q6 = nullptr;
  double* heading = nullptr;
  double* bias = nullptr;
  std::uint8_t* disturbed = nullptr;

 private:
  std::unique_ptr<double[]> doubles_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

// out[i] = the acceleration i turned by q3[i]. A sample with a NaN or infinite element is no
// sample: the low-pass that follows would carry it through the whole recording, so it takes the
// value of the sample before (or, at the start, of the first sound one; zero if there is none).
void RotateAccelerations(const double* q3, const double* accel, std::size_t n, double* out) {
  std::size_t missing_at_start = 0;
  bool any_sound = false;
  for (std::size_t i = 0; i < n; ++i) {
    double* out_i = out + 3 * i;
    if (AllFinite(accel + 3 * i, 3)) {
      QuaternionRotate(q3 + 4 * i, accel + 3 * i, out_i);
      any_sound = true;
    } else if (any_sound) {
      std::copy(out_i - 3, out_i, out_i);
    } else {
      ++missing_at_start;
    }
  }
  const double* first_sound = out + 3 * missing_at_start;
  for (std::size_t i = 0; i < missing_at_start; ++i) {
    if (any_sound) {
      std::copy(first_sound, first_sound + 3, out + 3 * i);
    } else {
      std::fill(out + 3 * i, out + 3 * i + 3, 0.0);
    }
  }
}

void Negate(const double v[3], double out[3]) {
  out[0] = -v[0];
  out[1] = -v[1];
  out[2] = -v[2];
}

}  // namespace

void EstimateOrientationOffline(const double* gyro, const double* accel, const double* mag,
                                std::size_t n, double ts_s,
                                const OrientationEstimatorParams& params, double* out6d,
                                double* out9d, double* out_heading, double* out_bias,
                                double* out_bias_sigma, std::uint8_t* out_rest,
                                std::uint8_t* out_mag_disturbance) {
  if (n == 0) return;
  const bool with_mag = mag != nullptr;
  OfflineBuffers buffers(n, out6d == nullptr, out_heading == nullptr, out_bias == nullptr,
                         out_mag_disturbance == nullptr);
  if (!buffers.ok) {
    std::fprintf(stderr,
                 "EstimateOrientationOffline: cannot allocate working memory for %zu samples; "
                 "nothing estimated\n",
                 n);
    return;
  }
  double* q6 = out6d != nullptr ? out6d : buffers.q6;
  double* heading = out_heading != nullptr ? out_heading : buffers.heading;
  double* bias = out_bias != nullptr ? out_bias : buffers.bias;
  std::uint8_t* disturbed =
      out_mag_disturbance != nullptr ? out_mag_disturbance : buffers.disturbed;
  double* W = buffers.information;

  OrientationEstimator estimator(params, ts_s, -1.0, -1.0);
  const double ts = estimator.GetCoefficients().gyro_ts;  // as refused or accepted there

  for (std::size_t i = 0; i < n; ++i) {
    if (with_mag) {
      estimator.Update(gyro + 3 * i, accel + 3 * i, mag + 3 * i);
    } else {
      estimator.Update(gyro + 3 * i, accel + 3 * i);
    }
    if (out_rest != nullptr) out_rest[i] = estimator.GetRestDetected() ? 1 : 0;
    disturbed[i] = estimator.GetMagDisturbanceDetected() ? 1 : 0;
    const OrientationEstimatorState& state = estimator.GetState();
    std::copy(state.bias, state.bias + 3, bias + 3 * i);
    Matrix3InverseScaled(state.bias_covariance, W + 9 * i);
  }

  // Backwards in time the body turns the other way, and the bias changes sign with the rate.
  estimator.ResetState();
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t i = n - 1 - j;
    double reversed_rate_rad_s[3];
    Negate(gyro + 3 * i, reversed_rate_rad_s);
    if (with_mag) {
      estimator.Update(reversed_rate_rad_s, accel + 3 * i, mag + 3 * i);
    } else {
      estimator.Update(reversed_rate_rad_s, accel + 3 * i);
    }
    if (out_rest != nullptr && estimator.GetRestDetected()) out_rest[i] = 1;
    if (!estimator.GetMagDisturbanceDetected()) disturbed[i] = 0;

    // Information-weighted mean of the forward bias and the negated backward bias.
    const OrientationEstimatorState& state = estimator.GetState();
    const double* bias_backward = state.bias;
    double W_backward[9];
    Matrix3InverseScaled(state.bias_covariance, W_backward);
    double* W_i = W + 9 * i;
    double* bias_i = bias + 3 * i;
    double y[3];
    double y_backward[3];
    Matrix3MultiplyVector(W_i, bias_i, y);
    Matrix3MultiplyVector(W_backward, bias_backward, y_backward);
    for (int k = 0; k < 3; ++k) y[k] -= y_backward[k];
    for (int k = 0; k < 9; ++k) W_i[k] += W_backward[k];
    const bool informed = Matrix3InverseScaled(W_i, W_i);
    Matrix3MultiplyVector(W_i, y, bias_i);
    if (out_bias_sigma != nullptr) {
      // The cap is the parameter's number as it stands, in rad/s. Without information the
      // uncertainty is that cap, never 0.
      const double cap = params.bias_sigma_init;
      out_bias_sigma[i] =
          informed ? std::min(std::sqrt(Matrix3MaxAbsRowSum(W_i)) * kBiasCovarianceUnitRad, cap)
                   : cap;
    }
  }

  offline::IntegrateGyroBatch(gyro, bias, n, ts, buffers.q3);
  RotateAccelerations(buffers.q3, accel, n, buffers.accel_gyro_frame);
  double* a_i = buffers.accel_gyro_frame;
  offline::LowPassVectorForwardBackward(a_i, n, ts, params.accel_time_constant);
  offline::InclinationCorrectBatch(buffers.q3, a_i, n, q6);

  if (with_mag) {
    offline::HeadingAnglesBatch(q6, mag, n, heading);
    offline::FilterHeadingOffsetsBatch(disturbed, n, ts, params, false, heading);
    offline::FilterHeadingOffsetsBatch(disturbed, n, ts, params, true, heading);
    if (out9d != nullptr) {
      for (std::size_t i = 0; i < n; ++i) {
        QuaternionApplyHeading(q6 + 4 * i, heading[i], out9d + 4 * i);
      }
    }
  } else {
    std::fill(heading, heading + n, 0.0);
    if (out9d != nullptr) std::fill(out9d, out9d + 4 * n, 0.0);
  }
}

}  // namespace tallowin
