#include "fs/windows_path.h"

#include <windows.h>

FsError WideOf(std::string_view text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return FsError::None;
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return FsError::Invalid;
  wide.resize(static_cast<std::size_t>(n));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), n);
  return FsError::None;
}

std::string Utf8Of(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), n, nullptr, nullptr);
  return text;
}

std::wstring LongForm(std::wstring_view full) {
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return std::wstring(full);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(full.substr(2));
  return L"\\\\?\\" + std::wstring(full);
}

namespace {

// Where base's volume ends: \\?\C:\ or \\?\UNC\server\share\ (its parts
// are never climbed out of).
std::size_t RootLength(const std::wstring& base) {
  std::size_t at = 4;  // after \\?\ .
  const int parts = base.compare(4, 4, L"UNC\\") == 0 ? 3 : 1;
  for (int part = 0; part < parts && at < base.size(); ++part) {
    const std::size_t slash = base.find(L'\\', at);
    at = slash == std::wstring::npos ? base.size() : slash + 1;
  }
  return at;
}

}  // namespace

std::wstring JoinParts(std::wstring base, std::wstring_view relative) {
  while (base.size() > 4 && base.back() == L'\\') base.pop_back();
  const std::size_t root = RootLength(base + L"\\");
  std::size_t at = 0;
  while (at <= relative.size()) {
    std::size_t end = relative.find_first_of(L"\\/", at);
    if (end == std::wstring_view::npos) end = relative.size();
    const std::wstring_view part = relative.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      const std::size_t slash = base.rfind(L'\\');
      if (slash != std::wstring::npos && slash + 1 >= root) base.resize(slash);
      continue;
    }
    base += L'\\';
    base += part;
  }
  if (base.size() < root) base += L'\\';  // a volume's root keeps its backslash
  return base;
}

bool NamesItsVolume(std::wstring_view path) {
  if (path.starts_with(L"\\") || path.starts_with(L"/")) return true;
  return path.size() >= 2 && path[1] == L':';
}
