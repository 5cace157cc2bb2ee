/*
 * Implements the numeric helpers the header declares: quaternion steps for orientation, norms that
 * avoid overflow, a second-order Butterworth low-pass, and 3x3 matrix products and inverses on
 * row-major arrays. The low-pass pieces share one state layout. LowPassCoefficients computes b and
 * a. LowPassVector averages samples while state[0] is NaN, seeds each channel through
 * LowPassInitialState, then steps it with LowPassStep. AdaptLowPassState shifts a running state
 * when the coefficients change. Matrix3InverseScaled rescales by a power of two before calling
 * Matrix3Inverse.
 */
#include "imu/estimator_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tallowin::estmath {

// Example: 3.5 rad gives 3.5 - 6.283 = -2.783; 10 rad gives 3.717, still outside the range.
double WrapOnce(double angle_rad) {
  if (angle_rad > kPi) return angle_rad - kTwoPi;
  if (angle_rad < -kPi) return angle_rad + kTwoPi;
  return angle_rad;
}

void QuaternionConjugate(const double q[4], double out[4]) {
  out[0] = q[0];
  out[1] = -q[1];
  out[2] = -q[2];
  out[3] = -q[3];
}

void QuaternionApplyHeading(const double q[4], double angle_rad, double out[4]) {
  // A quaternion holds half the angle; multiplying on the left applies the turn about the
  // reference z axis.
  const double q_heading[4] = {std::cos(angle_rad / 2), 0.0, 0.0, std::sin(angle_rad / 2)};
  QuaternionMultiply(q_heading, q, out);
}

void QuaternionSetIdentity(double q[4]) {
  q[0] = 1.0;
  q[1] = 0.0;
  q[2] = 0.0;
  q[3] = 0.0;
}

void IntegrateRate(double q[4], const double rate_rad_s[3], double ts_s) {
  const double norm = VectorNorm(rate_rad_s, 3);
  // Written as !(norm > kEps) so that a NaN norm also returns early.
  if (!(norm > kEps)) return;
  const double angle_rad = norm * ts_s;
  if (!std::isfinite(angle_rad)) return;  // no turn to apply; sin and cos would give NaN
  // Dividing by norm turns s * rate into sin(a/2) times the unit rate axis in one step.
  const double s = std::sin(angle_rad / 2.0) / norm;
  const double dq[4] = {std::cos(angle_rad / 2.0), s * rate_rad_s[0], s * rate_rad_s[1],
                        s * rate_rad_s[2]};
  // Multiplying on the right applies the turn in the body frame; QuaternionMultiply reads every
  // input before writing, so q may be both input and output.
  QuaternionMultiply(q, dq, q);
  // Renormalising keeps rounding drift from piling up over many steps.
  NormalizeVector(q, 4);
}

double ScaledVectorNorm(const double* v, std::size_t n) {
  double largest = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    // An early return is needed because std::max(largest, NaN) returns largest and would drop the
    // NaN.
    if (std::isnan(v[i])) return v[i];
    largest = std::max(largest, std::fabs(v[i]));
  }
  // A zero vector returns 0 here, avoiding 0/0; an infinite element already makes the norm
  // infinite.
  if (largest == 0.0 || std::isinf(largest)) return largest;
  double sum = 0.0;
  // Each ratio is at most 1, so the sum is at most n. Example (3e200, 4e200): ratios 0.75 and 1,
  // sum 1.5625, sqrt 1.25, result 5e200.
  for (std::size_t i = 0; i < n; ++i) sum += Square(v[i] / largest);
  return largest * std::sqrt(sum);
}

void ShortestTurnOntoZ(const double v[3], double out[4]) {
  // w is the cosine of half the angle between v and +z. Example v = (1, 0, 0): w = 0.707, out =
  // (0.707, 0, -0.707, 0), a quarter turn about y.
  const double w = std::sqrt((v[2] + 1.0) * 0.5);
  if (w > 1e-6) {
    out[0] = w;
    out[1] = 0.5 * v[1] / w;
    out[2] = -0.5 * v[0] / w;
  } else {
    // Half a turn about x maps -z onto +z.
    out[0] = 0.0;
    out[1] = 1.0;
    out[2] = 0.0;
  }
  out[3] = 0.0;
}

void ClipToRange(double* v, std::size_t n, double lo, double hi) {
  for (std::size_t i = 0; i < n; ++i) {
    if (v[i] < lo) {
      v[i] = lo;
    } else if (v[i] > hi) {
      v[i] = hi;
    }
  }
}

double Square(double x) { return x * x; }

double QuietNaN() { return std::numeric_limits<double>::quiet_NaN(); }

double GainFromTimeConstant(double tau_s, double ts_s) {
  if (tau_s < 0) return 0.0;
  if (tau_s == 0) return 1.0;
  // Example tau 1 s, ts 0.01 s: 1 - exp(-0.01) = 0.00995.
  return 1.0 - std::exp(-ts_s / tau_s);
}

void LowPassCoefficients(double tau_s, double ts_s, double b[3], double a[2]) {
  // sqrt(2) / (2 pi): the Butterworth cut-off of a time constant.
  const double fc_hz = 0.22507907903927654 / tau_s;
  // The bilinear transform needs 0 < pi fc ts < pi/2; outside it tan() gives a filter that is
  // not a low-pass (or not finite), so the signal passes unsmoothed instead.
  if (!(tau_s > 0) || !(ts_s > 0) || !(fc_hz * ts_s < 0.5)) {
    // With these values LowPassStep returns x plus the old s[0], and any old state is gone after
    // two steps.
    b[0] = 1.0;
    b[1] = 0.0;
    b[2] = 0.0;
    a[0] = 0.0;
    a[1] = 0.0;
    return;
  }
  const double sqrt2 = std::sqrt(2.0);
  // Example tau 1 s, ts 0.01 s: fc = 0.225 Hz, C = tan(0.00707) = 0.00707, D = 1.01005, b0 =
  // 4.95e-5.
  const double C = std::tan(kPi * fc_hz * ts_s);
  const double D = C * C + sqrt2 * C + 1;
  b[0] = C * C / D;
  // b = b0 * (1, 2, 1) makes the gain at zero frequency exactly 1: b0 + b1 + b2 and 1 + a0 + a1
  // both equal 4 C^2 / D.
  b[1] = 2 * b[0];
  b[2] = b[0];
  a[0] = 2 * (C * C - 1) / D;
  a[1] = (1 - sqrt2 * C + C * C) / D;
}

void LowPassInitialState(double x, const double b[3], const double a[2], double s[2]) {
  // These values come from the steady state y = x; then y = b0 x + s0 gives s0 = (1 - b0) x.
  s[0] = (1 - b[0]) * x;
  s[1] = (b[2] - a[1]) * x;
}

double LowPassStep(double x, const double b[3], const double a[2], double s[2]) {
  // In transposed direct form II the output is formed first, and both state updates then use it.
  const double y = b[0] * x + s[0];
  s[0] = b[1] * x - a[0] * y + s[1];
  s[1] = b[2] * x - a[1] * y;
  return y;
}

void LowPassVector(const double* x, std::size_t n, double tau_s, double ts_s, const double b[3],
                   const double a[2], double* state, double* out) {
  if (!std::isnan(state[0])) {
    for (std::size_t i = 0; i < n; ++i) out[i] = LowPassStep(x[i], b, a, &state[2 * i]);
    return;
  }
  // When state[1] is also NaN no sample has been averaged yet. State holds 2n doubles, and the
  // sums at 2..n+1 fit only because n >= 2.
  if (std::isnan(state[1])) {
    state[1] = 0.0;
    for (std::size_t i = 0; i < n; ++i) state[2 + i] = 0.0;
  }
  state[1] += 1;
  for (std::size_t i = 0; i < n; ++i) {
    state[2 + i] += x[i];
    out[i] = state[2 + i] / state[1];
  }
  // Example ts 0.01 s, tau 1 s: the start-up ends with the 100th sample.
  if (state[1] * ts_s >= tau_s) {
    // Overwrites the count and the sums; the means are already in out.
    for (std::size_t i = 0; i < n; ++i) LowPassInitialState(out[i], b, a, &state[2 * i]);
  }
}

void AdaptLowPassState(const double* last_y, std::size_t n, const double b_old[3],
                       const double a_old[2], const double b_new[3], const double a_new[2],
                       double* state) {
  if (std::isnan(state[0])) return;
  for (std::size_t i = 0; i < n; ++i) {
    const double y = last_y[i];
    // For an input equal to the last output, b_new[0] x plus the adjusted s[0] gives what b_old[0]
    // x plus the old s[0] would have.
    state[2 * i] += (b_old[0] - b_new[0]) * y;
    state[2 * i + 1] += (b_old[1] - b_new[1] - a_old[0] + a_new[0]) * y;
  }
}

bool Matrix3Inverse(const double m[9], double out[9]) {
  const double a = m[0], b = m[1], c = m[2];
  const double d = m[3], e = m[4], f = m[5];
  const double g = m[6], h = m[7], i = m[8];
  // A, B and C are the cofactors of the first row; det expands along that row.
  const double A = e * i - f * h;
  const double B = g * f - d * i;
  const double C = d * h - g * e;
  const double det = a * A + b * B + c * C;
  if (det >= -kEps && det <= kEps) {
    for (int k = 0; k < 9; ++k) out[k] = 0.0;
    return false;
  }
  // The adjugate is laid out by rows; m was read into locals first, so out may alias it.
  const double inverse[9] = {A, c * h - b * i, b * f - c * e,  //
                             B, a * i - g * c, d * c - a * f,  //
                             C, g * b - a * h, a * e - d * b};
  for (int k = 0; k < 9; ++k) out[k] = inverse[k] / det;
  return true;
}

namespace {

// out = op(a) * op(b), op transposing where asked; element (r, c) of a matrix at 3r + c.
// The transposes are template arguments so that each product compiles to straight-line code.
template <bool transpose_a, bool transpose_b>
void Matrix3Product(const double a[9], const double b[9], double out[9]) {
  // The temporary lets out alias a or b.
  double product[9];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) {
        const double a_rk = transpose_a ? a[3 * k + r] : a[3 * r + k];
        const double b_kc = transpose_b ? b[3 * c + k] : b[3 * k + c];
        sum += a_rk * b_kc;
      }
      product[3 * r + c] = sum;
    }
  }
  for (int k = 0; k < 9; ++k) out[k] = product[k];
}

}  // namespace

void Matrix3Multiply(const double a[9], const double b[9], double out[9]) {
  Matrix3Product<false, false>(a, b, out);
}

void Matrix3MultiplyTransposedFirst(const double a[9], const double b[9], double out[9]) {
  Matrix3Product<true, false>(a, b, out);
}

void Matrix3MultiplyTransposedSecond(const double a[9], const double b[9], double out[9]) {
  Matrix3Product<false, true>(a, b, out);
}

void Matrix3SetScaledIdentity(double s, double out[9]) {
  // Indices 0, 4 and 8 are the diagonal, which are exactly those with k % 4 == 0.
  for (int k = 0; k < 9; ++k) out[k] = (k % 4 == 0) ? s : 0.0;
}

void Matrix3MultiplyVector(const double m[9], const double v[3], double out[3]) {
  const double product[3] = {m[0] * v[0] + m[1] * v[1] + m[2] * v[2],
                             m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                             m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
  for (int k = 0; k < 3; ++k) out[k] = product[k];
}

double Matrix3MaxAbsRowSum(const double m[9]) {
  double largest = 0.0;
  for (int r = 0; r < 3; ++r) {
    largest =
        std::max(largest, std::fabs(m[3 * r]) + std::fabs(m[3 * r + 1]) + std::fabs(m[3 * r + 2]));
  }
  return largest;
}

bool Matrix3InverseScaled(const double m[9], double out[9]) {
  // The row sums below would pass over a NaN (std::max ignores it).
  if (!AllFinite(m, 9)) {
    for (int k = 0; k < 9; ++k) out[k] = 0.0;
    return false;
  }
  const double row_sum = Matrix3MaxAbsRowSum(m);
  // A power of two scales exactly: the scaled matrix's largest row sum lies in [0.5, 1).
  int exponent = 0;
  // frexp writes row_sum = f * 2^exponent with f in [0.5, 1). Example: row_sum 6 = 0.75 * 2^3
  // gives down = 1/8. A zero row sum gives down 1, and Matrix3Inverse then reports the matrix
  // singular.
  std::frexp(row_sum, &exponent);
  const double down = std::ldexp(1.0, -exponent);
  // down overflows to infinity for row sums below 2^-1024, where 2^-exponent exceeds the largest
  // double.
  if (!std::isfinite(row_sum) || !std::isfinite(down)) {  // a row sum beyond the largest double
    for (int k = 0; k < 9; ++k) out[k] = 0.0;
    return false;
  }
  double scaled[9];
  for (int k = 0; k < 9; ++k) scaled[k] = m[k] * down;
  if (!Matrix3Inverse(scaled, out)) return false;
  for (int k = 0; k < 9; ++k) out[k] *= down;  // (d m)^-1 d = m^-1
  return true;
}

}  // namespace tallowin::estmath
