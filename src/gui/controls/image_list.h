#pragma once
// A list of same-sized images that controls draw by index. Controls that show one register for
// its changes (a change link) and repaint; a control holds the list through a QPointer, so
// freeing the list clears the control's reference.

#include <QImage>
#include <QObject>
#include <functional>
#include <utility>
#include <vector>

class QPainter;

namespace veq {

class TImageList : public QObject {
 public:
  TImageList(int width, int height, QObject* parent = nullptr);

  // The image size in logical pixels.
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Clears the images.
  void SetSize(int width, int height);
  int Count() const { return static_cast<int>(FImages.size()); }
  const QImage& Image(int index) const { return FImages.at(index); }

  // The image is drawn at Width x Height logical pixels whatever its device pixel ratio.
  void Add(const QImage& image);
  void Clear();
  // Draws image `index` with its top-left corner at (x, y); nothing for an index out of range.
  void Draw(QPainter& painter, int x, int y, int index) const;

  void RegisterChanges(const void* link, std::function<void()> onChange);
  void UnRegisterChanges(const void* link);

 protected:
  void Change();

 private:
  int FWidth;
  int FHeight;
  std::vector<QImage> FImages;
  std::vector<std::pair<const void*, std::function<void()>>> FChangeLinks;
};

}  // namespace veq
