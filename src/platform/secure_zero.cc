/*
 * Memory is wiped through a library call, vector registers through inline assembly chosen at run
 * time by what the processor supports. On architectures other than x86-64 the register half does
 * nothing.
 */
#include "platform/secure_zero.h"

#include <string.h>

void SecureZero(void* data, std::size_t size) {
  explicit_bzero(data, size);
}

#if defined(__x86_64__)

namespace {

#define VK_XMM_0_15                                                                        \
  "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", \
      "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"

// The string routines of the C library use registers 16..31 where the
// processor has them; vzeroall clears all of 0..15.
[[gnu::target("avx512f"), gnu::noinline]] void ClearAvx512() {
  // The clobber list tells the compiler that all 32 registers change, so it keeps no live value in
  // them across the assembly.
  asm volatile(
      ".irp r,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n\t"
      "vpxord %%zmm\\r, %%zmm\\r, %%zmm\\r\n\t"
      ".endr\n\t"
      "vzeroall" ::
          : VK_XMM_0_15, "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23",
            "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

[[gnu::target("avx"), gnu::noinline]] void ClearAvx() {
  asm volatile("vzeroall" ::: VK_XMM_0_15);
}

[[gnu::noinline]] void ClearSse() {
  asm volatile(
      ".irp r,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n\t"
      "pxor %%xmm\\r, %%xmm\\r\n\t"
      ".endr" ::
          : VK_XMM_0_15);
}

#undef VK_XMM_0_15

}  // namespace

void ClearVectorRegisters() {
  // The widest set is tested first: a processor with AVX-512 also has AVX, and taking that branch
  // would leave registers 16..31 uncleared.
  if (__builtin_cpu_supports("avx512f")) {
    ClearAvx512();
  } else if (__builtin_cpu_supports("avx")) {
    ClearAvx();
  } else {
    ClearSse();
  }
}

#else

void ClearVectorRegisters() {}

#endif
