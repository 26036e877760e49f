#pragma once
// The picture control: one image of an image list, or else a picture, placed at its own size or
// stretched (optionally keeping its proportions) and centred.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "gui/controls/image_list.h"

namespace veq {

class TVeqImage : public QWidget {
 public:
  explicit TVeqImage(QWidget* parent = nullptr);
  ~TVeqImage() override;

  TImageList* Images() const { return FImages; }
  void SetImages(TImageList* images);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int index);
  bool Center() const { return FCenter; }
  void SetCenter(bool center);
  const QImage& Picture() const { return FPicture; }
  void SetPicture(const QImage& picture);
  bool Stretch() const { return FStretch; }
  void SetStretch(bool stretch);
  bool Proportional() const { return FProportional; }
  void SetProportional(bool proportional);
  // The colour of the picture's bottom-left pixel is left out.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool transparent);

  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRect DestRect() const;

  QPointer<TImageList> FImages;
  int FImageIndex = -1;
  bool FCenter = true;
  QImage FPicture;
  bool FStretch = false;
  bool FProportional = false;
  bool FTransparent = false;
};

}  // namespace veq
