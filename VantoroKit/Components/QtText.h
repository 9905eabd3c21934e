// Engine values as the models hand them to Qt: text is UTF-8 in the engines.
#pragma once

#include <QString>
#include <QVariant>

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Text/ByteCountFormatter.h"

inline QString q(const std::string& s) { return QString::fromStdString(s); }

inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// No value: an undefined QML value.
inline QVariant optionalDouble(const std::optional<double>& v) { return v ? QVariant(*v) : QVariant(); }

// A size as the pages show a file's ("1.2 MB").
inline QString fileSizeText(int64_t bytes) {
  return q(ByteCountFormatter::string(bytes, ByteCountFormatter::Style::file, false));
}
