#include "gui/controls/image_list.h"

#include <QPainter>
#include <algorithm>

namespace veq {

TImageList::TImageList(int width, int height, QObject* parent)
    : QObject(parent), FWidth(width), FHeight(height) {}

void TImageList::SetSize(int width, int height) {
  FWidth = width;
  FHeight = height;
  Clear();
}

void TImageList::Add(const QImage& image) {
  FImages.push_back(image);
  Change();
}

void TImageList::Clear() {
  FImages.clear();
  Change();
}

void TImageList::Draw(QPainter& painter, int x, int y, int index) const {
  if (index < 0 || index >= Count()) return;
  painter.drawImage(QRect(x, y, FWidth, FHeight), FImages[index]);
}

void TImageList::RegisterChanges(const void* link, std::function<void()> onChange) {
  FChangeLinks.emplace_back(link, std::move(onChange));
}

void TImageList::UnRegisterChanges(const void* link) {
  std::erase_if(FChangeLinks, [link](const auto& entry) { return entry.first == link; });
}

void TImageList::Change() {
  const auto links = FChangeLinks;
  for (const auto& entry : links) entry.second();
}

}  // namespace veq
