#pragma once

#include <cmath>
#include <cstddef>

// Numeric building blocks of the orientation estimators, on plain arrays of doubles.
//
// Conventions:
// - Quaternions are double[4] in the order w, x, y, z (scalar first), Hamilton products. A unit
//   quaternion q maps a vector from the sensor (body) frame into the reference frame:
//   v_ref = R(q) * v_body.
// - Vectors are double[n]; 3x3 matrices are double[9] by rows (element (r, c) at 3r + c).
// - A second-order low-pass keeps two doubles of state per channel (transposed direct form II);
//   channel i of an n-channel filter uses state[2i] and state[2i + 1]. A state whose element 0 is
//   NaN has not started; LowPassVector then averages its first samples (see there).
// - "In place" below means the output may be the same array as an input.
//
// Nothing here allocates, keeps state of its own or reports errors; NaN inputs propagate (the
// estimators keep them out: a sample with a NaN or infinite element is no sample to them). Norms
// do not overflow: elements up to the largest double give a finite norm where one exists.
namespace tallowin::estmath {

// 2^-52: the smallest norm that counts as a direction.
constexpr double kEps = 2.220446049250313e-16;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// One wrap towards [-pi, pi]: above pi subtract 2 pi, else below -pi add 2 pi. Exactly +-pi
// stays; an angle more than one turn out is not brought all the way back.
double WrapOnce(double angle_rad);

// out = q1 (x) q2. In place.
inline void QuaternionMultiply(const double q1[4], const double q2[4], double out[4]);
// out = (w, -x, -y, -z). In place.
void QuaternionConjugate(const double q[4], double out[4]);
// out = R(q) * v for a q taken as unit (not normalised). In place.
inline void QuaternionRotate(const double q[4], const double v[3], double out[3]);
// out = (cos(angle/2), 0, 0, sin(angle/2)) (x) q: q turned by angle_rad about the reference z
// axis. In place.
void QuaternionApplyHeading(const double q[4], double angle_rad, double out[4]);
void QuaternionSetIdentity(double q[4]);
// Strapdown step: q = q (x) (cos(a/2), sin(a/2) * rate / |rate|) with a = |rate| * ts_s, the turn
// on the body side, then normalised. A rate whose norm is not above kEps (or NaN), or whose turn
// is not a finite angle (an infinite element, or a finite rate so absurd that a overflows),
// leaves q.
void IntegrateRate(double q[4], const double rate_rad_s[3], double ts_s);
// The shortest turn that takes the unit vector v onto +z: (w, v.y / 2w, -v.x / 2w, 0) with
// w = sqrt((v.z + 1) / 2). For v almost straight down (w <= 1e-6), where that turn has no
// stable axis, half a turn about x.
void ShortestTurnOntoZ(const double v[3], double out[4]);

// True for exactly (0, 0, 0): the estimators' mark of a missing sample.
inline bool IsAllZero(const double v[3]);
// True when no element is NaN or infinite.
inline bool AllFinite(const double* v, std::size_t n);
// A sample that the estimators skip as missing: all zero, or with a NaN or infinite element.
inline bool IsNoSample(const double v[3]);
// sqrt of the sum of squares, summed in index order. Where the squares overflow (elements beyond
// about 1e154), the norm is taken of the vector scaled by its largest element instead.
inline double VectorNorm(const double* v, std::size_t n);
// The norm of v divided by its largest absolute element, times that element: no overflow
// wherever the norm itself is finite. Infinite for an infinite element, NaN for a NaN one.
double ScaledVectorNorm(const double* v, std::size_t n);
// Divides v by its norm; a norm below kEps leaves v unchanged.
inline void NormalizeVector(double* v, std::size_t n);
// Elements below lo become lo, else elements above hi become hi; NaN stays NaN.
void ClipToRange(double* v, std::size_t n, double lo, double hi);
double Square(double x);
// The quiet NaN that marks a filter state as not started.
double QuietNaN();

// Gain of a first-order correction with time constant tau_s at sample time ts_s:
// 0 for tau_s < 0 (correction off), 1 for tau_s = 0 (no smoothing), else 1 - exp(-ts_s / tau_s).
double GainFromTimeConstant(double tau_s, double ts_s);

// Second-order Butterworth low-pass with cut-off sqrt(2) / (2 pi tau_s) Hz at sample time ts_s.
// Where no such low-pass exists (tau_s <= 0, ts_s <= 0, either NaN, or the cut-off at or above
// the Nyquist frequency) it gives the pass-through b = (1, 0, 0), a = (0, 0): no smoothing, as
// GainFromTimeConstant reads tau = 0.
void LowPassCoefficients(double tau_s, double ts_s, double b[3], double a[2]);
// The steady state of one channel for the constant input x.
void LowPassInitialState(double x, const double b[3], const double a[2], double s[2]);
// One sample of one channel; returns the output.
double LowPassStep(double x, const double b[3], const double a[2], double s[2]);
// One sample x[0..n-1] of an n-channel filter (n >= 2), with the start-up phase: while
// state[0] is NaN the outputs are the running means of the samples so far (state[1] counts them,
// state[2..n+1] hold the sums); once count * ts_s >= tau_s the filter starts from the steady
// state of that mean. tau_s and ts_s only end the start-up; filtering uses b and a. In place.
void LowPassVector(const double* x, std::size_t n, double tau_s, double ts_s, const double b[3],
                   const double a[2], double* state, double* out);
// Keeps an n-channel filter's output from jumping when its coefficients change from (b_old,
// a_old) to (b_new, a_new); last_y holds the last output of each channel. The next output
// continues the last one; a small transient remains (about 0.1 % of a steady level when 3 s
// becomes 1 s at 100 Hz, against tens of per cent unadapted). A filter still in its start-up
// phase is left alone. last_y must not overlap state: a caller that takes state[2i] as
// the last output copies those first.
void AdaptLowPassState(const double* last_y, std::size_t n, const double b_old[3],
                       const double a_old[2], const double b_new[3], const double a_new[2],
                       double* state);

// Inverse by cofactors. A determinant within +-kEps counts as singular: out = zeros, false.
// In place.
bool Matrix3Inverse(const double m[9], double out[9]);
// out = a * b. In place.
void Matrix3Multiply(const double a[9], const double b[9], double out[9]);
// out = a^T * b. In place.
void Matrix3MultiplyTransposedFirst(const double a[9], const double b[9], double out[9]);
// out = a * b^T. In place.
void Matrix3MultiplyTransposedSecond(const double a[9], const double b[9], double out[9]);
// out = s * I.
void Matrix3SetScaledIdentity(double s, double out[9]);
// out = m * v. In place.
void Matrix3MultiplyVector(const double m[9], const double v[3], double out[3]);
// The largest absolute row sum (the infinity norm); for a covariance, a bound of its largest
// variance along any direction.
double Matrix3MaxAbsRowSum(const double m[9]);
// Matrix3Inverse with a singularity test relative to the matrix's own scale: the matrix is
// scaled by the power of two that brings its largest absolute row sum into [0.5, 1) (exactly,
// without rounding) before the determinant is tested, so that a well-conditioned matrix of tiny
// (or huge) elements, such as the information of a very uncertain estimate, still inverts.
// Singular, or with any NaN or infinite element: out = zeros, false. In place.
bool Matrix3InverseScaled(const double m[9], double out[9]);

// Defined here because every estimator update calls them several times.

inline void QuaternionMultiply(const double q1[4], const double q2[4], double out[4]) {
  const double w = q1[0] * q2[0] - q1[1] * q2[1] - q1[2] * q2[2] - q1[3] * q2[3];
  const double x = q1[0] * q2[1] + q1[1] * q2[0] + q1[2] * q2[3] - q1[3] * q2[2];
  const double y = q1[0] * q2[2] - q1[1] * q2[3] + q1[2] * q2[0] + q1[3] * q2[1];
  const double z = q1[0] * q2[3] + q1[1] * q2[2] - q1[2] * q2[1] + q1[3] * q2[0];
  out[0] = w;
  out[1] = x;
  out[2] = y;
  out[3] = z;
}

inline void QuaternionRotate(const double q[4], const double v[3], double out[3]) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  const double r0 =
      (1 - 2 * (y * y + z * z)) * v[0] + 2 * (x * y - w * z) * v[1] + 2 * (x * z + w * y) * v[2];
  const double r1 =
      2 * (x * y + w * z) * v[0] + (1 - 2 * (x * x + z * z)) * v[1] + 2 * (y * z - w * x) * v[2];
  const double r2 =
      2 * (x * z - w * y) * v[0] + 2 * (y * z + w * x) * v[1] + (1 - 2 * (x * x + y * y)) * v[2];
  out[0] = r0;
  out[1] = r1;
  out[2] = r2;
}

inline double VectorNorm(const double* v, std::size_t n) {
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += v[i] * v[i];
  // Only an overflowed sum is infinite (a NaN one stays NaN): the rare case pays for scaling.
  if (std::isinf(sum)) return ScaledVectorNorm(v, n);
  return std::sqrt(sum);
}

inline void NormalizeVector(double* v, std::size_t n) {
  const double norm = VectorNorm(v, n);
  if (norm < kEps) return;
  for (std::size_t i = 0; i < n; ++i) v[i] /= norm;
}

inline bool IsAllZero(const double v[3]) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }

inline bool AllFinite(const double* v, std::size_t n) {
  bool finite = true;
  for (std::size_t i = 0; i < n; ++i) finite &= std::isfinite(v[i]);
  return finite;
}

inline bool IsNoSample(const double v[3]) { return IsAllZero(v) || !AllFinite(v, 3); }

}  // namespace tallowin::estmath
