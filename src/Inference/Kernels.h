#pragma once

#include <cstdint>

namespace kelvo::kernels {

// Float32 building blocks of the speech models. Matrices are row-major; a "sequence" is laid out
// time-major: T rows of C channels. Unless noted, y may equal x (in place). The AVX2 path is taken
// when the CPU has it (CpuFeatures), the portable path otherwise; both give the same results within
// float rounding (≤ 1e-6 relative for the elementwise functions, see the kernel tests).

// ---- Elementwise ----
void add(const float* a, const float* b, float* y, int64_t n);             // y = a + b
void addScaled(float* y, const float* x, float scale, int64_t n);          // y += scale·x
void scale(float* y, float s, int64_t n);                                  // y *= s
void addBiasRows(float* y, const float* bias, int64_t rows, int64_t cols); // y[r] += bias
void relu(float* x, int64_t n);
void silu(float* x, int64_t n); // x·sigmoid(x)
void gelu(float* x, int64_t n); // exact: 0.5·x·(1 + erf(x/√2))
void sigmoid(float* x, int64_t n);
void tanh(float* x, int64_t n);
float dot(const float* a, const float* b, int64_t n);

// ---- Normalisation ----
// Per row: (x - mean) / sqrt(var + eps) · gamma + beta (biased variance). gamma/beta may be nullptr.
void layerNorm(const float* x, float* y, int64_t rows, int64_t cols, const float* gamma, const float* beta,
               float eps);
// Numerically stable softmax of each row, in place.
void softmaxRows(float* x, int64_t rows, int64_t cols);
// Index of the largest value in [0, n) (the first one on ties).
int64_t argmax(const float* x, int64_t n);

// ---- Gating, convolution ----
// x: rows × 2C → y: rows × C with y = x[:, :C] · sigmoid(x[:, C:]). y must not alias x.
void glu(const float* x, float* y, int64_t rows, int64_t C);
// Depthwise 1-D convolution along time of a T×C sequence: y[t,c] = bias[c] + Σ_k w[c,k]·x[t+k-padLeft, c]
// (zero outside [0, T)). w is {C, K}; bias may be nullptr. y must not alias x.
void depthwiseConv1d(const float* x, float* y, int64_t T, int64_t C, const float* w, int64_t K,
                     int64_t padLeft, const float* bias);
// General 1-D convolution of a T×Cin sequence with weights {Cout, Cin, K}, stride, zero padding pad on
// both sides: Tout = (T + 2·pad - K) / stride + 1 rows of Cout (im2col + sgemm). bias may be nullptr.
void conv1d(const float* x, float* y, int64_t T, int64_t Cin, const float* w, int64_t Cout, int64_t K,
            int64_t stride, int64_t pad, const float* bias);
int64_t conv1dOutputLength(int64_t T, int64_t K, int64_t stride, int64_t pad);

// ---- Attention ----
// y[0..n) = Σ_k weights[k] · rows[k·stride + 0..n) over k = 0…count-1 (a weighted sum of rows, as in
// probabilities · values). y must not alias rows.
void weightedSum(const float* weights, const float* rows, int64_t stride, int64_t count, int64_t n, float* y);
// Scaled dot-product attention with `heads` heads of size d = C/heads over q (Tq × C), k, v (Tk × C):
// out[i] = softmax(q_i·kᵀ · scaleFactor [+ causal mask: keys j > i + causalOffset hidden]) · v.
// causalOffset < 0 disables the mask. out is Tq × C (heads concatenated) and must not alias q/k/v.
void attention(const float* q, const float* k, const float* v, float* out, int64_t Tq, int64_t Tk, int64_t C,
               int64_t heads, float scaleFactor, int64_t causalOffset = -1);

// ---- Recurrent ----
// Gate layout of a packed LSTM pre-activation vector of 4·H values.
enum class LstmGateOrder { IFGO, IFOG };
// One LSTM cell update from the pre-activations g = W_ih·x + W_hh·h + b (4·H values, modified):
// c = f·c + i·tanh(gc); h = o·tanh(c).
void lstmCell(float* gates, float* h, float* c, int64_t H, LstmGateOrder order);

} // namespace kelvo::kernels
