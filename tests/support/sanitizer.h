// Whether the tests were built with a sanitizer that reserves large shadow regions of address
// space (AddressSanitizer, ThreadSanitizer): an address-space limit then says nothing about
// the programs' own needs. A header, so that each test is asked as it was compiled.
#pragma once

namespace test_support {

constexpr bool BuiltWithSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace test_support
