/*
 * Builds errors and searches their cause chains. Wrap writes the cause's text into its own message
 * and also keeps the cause behind a shared pointer, so copies of an error share one immutable
 * cause.
 */
#include "platform/errors/error.h"

namespace ferlavo {

Error::Error(std::string message) : text_(std::move(message)) {}

Error::Error(std::string text, ErrorKind kind, std::shared_ptr<const Error> cause)
    : text_(std::move(text)), kind_(kind), cause_(std::move(cause)) {}

Error Error::Wrap(std::string_view step, Error cause) {
  std::string text;
  text.reserve(step.size() + 2 + cause.text_.size());
  text.append(step).append(": ").append(cause.text_);
  // The wrapper's own kind is generic. Its text has to be built before cause is moved from.
  return Error(std::move(text), ErrorKind::kGeneric,
               std::make_shared<const Error>(std::move(cause)));
}

Error Error::NoRows() { return Error("sql: no rows in result set", ErrorKind::kNoRows, nullptr); }

Error Error::OfKind(ErrorKind kind, std::string message) {
  return Error(std::move(message), kind, nullptr);
}

bool Error::Is(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->kind_ == kind) return true;
  }
  return false;
}

}  // namespace ferlavo
