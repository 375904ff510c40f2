#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace csvshare {

// What went wrong, for callers that must tell failures apart. The kind never
// appears in the message: the message is the whole text shown to the user.
// ReaderGone: a write found no reader left (a closed pipe).
enum class ErrorKind { NotFound, Io, Format, Template, ReaderGone };

struct Error {
  ErrorKind kind;
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected(Error{kind, std::move(message)});
}

// The text of a failed file operation on either system: "open PATH: reason".
inline Error operationError(ErrorKind kind, std::string_view operation, std::string_view path,
                            std::string_view reason) {
  std::string message;
  message.reserve(operation.size() + path.size() + reason.size() + 3);
  message.append(operation).append(" ").append(path).append(": ").append(reason);
  return Error{kind, std::move(message)};
}

}  // namespace csvshare
