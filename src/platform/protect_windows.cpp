// Windows' data protection (DPAPI): CryptProtectData binds the bytes to the current
// user's logon credentials, so another user or another machine cannot turn them back.
// The key folder of the POSIX side is not needed here.
#include <windows.h>
// windows.h first: dpapi.h needs its types.
#include <dpapi.h>

#include "platform/protect.h"
#include "platform/windows/win32.h"

namespace tarnovid::platform {
namespace {

enum class Op { protect, unprotect };

Result<std::string> call(Op op, std::string_view in) {
  DATA_BLOB input{static_cast<DWORD>(in.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(in.data()))};
  DATA_BLOB output{0, nullptr};
  // No description, no extra entropy, no prompt; never any user interface. Without
  // CRYPTPROTECT_LOCAL_MACHINE the protection is the user's, not the machine's.
  BOOL ok = op == Op::protect ? CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr,
                                                 CRYPTPROTECT_UI_FORBIDDEN, &output)
                              : CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr,
                                                   CRYPTPROTECT_UI_FORBIDDEN, &output);
  if (!ok) return Err(win::errorText(GetLastError()));
  std::string out(reinterpret_cast<const char*>(output.pbData), output.cbData);
  // The plain password must not linger in freed memory.
  if (op == Op::unprotect) SecureZeroMemory(output.pbData, output.cbData);
  LocalFree(output.pbData);
  return out;
}

}  // namespace

Result<std::string> protect(std::string_view plain, const std::string&) {
  return call(Op::protect, plain);
}

Result<std::string> unprotect(std::string_view sealed, const std::string&) {
  return call(Op::unprotect, sealed);
}

}  // namespace tarnovid::platform
