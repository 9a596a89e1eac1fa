/*
 * Decodes lossy arrays through the shared JSON reader and instantiates the template for RunRecord.
 */
#include "VeskKit/Lossy.hpp"

#include "VeskKit/internal/LossyRead.hpp"
#include "VeskKit/internal/RecordJson.hpp"

namespace vesk {

template <class T>
std::expected<Lossy<T>, DecodeError> Lossy<T>::decode(std::string_view json) {
  return json::decode<Lossy<T>>(json);
}

template struct Lossy<RunRecord>;

}  // namespace vesk
