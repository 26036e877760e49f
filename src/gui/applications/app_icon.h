#pragma once
// The picture of a program: its desktop entry's icon, a theme icon name or a picture file.

#include <QImage>
#include <string>

namespace veq {

// A null image when the icon is empty or not found.
QImage AppIconImage(const std::string& icon, int size);

}  // namespace veq
