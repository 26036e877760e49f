// The main window's promotions: the daily fetch on a worker thread, the banner along the bottom
// edge and the popup, at most once per offer.
#include <QCoreApplication>
#include <QLayout>
#include <QPointer>
#include <QThread>
#include <filesystem>

#include "foundation/net/internet_component.h"
#include "gui/data_module.h"
#include "gui/main_window/main_form.h"
#include "gui/promotions/promo_banner.h"
#include "gui/promotions/promo_client.h"
#include "gui/promotions/promo_popup.h"
#include "gui/veq_helper.h"

namespace veq {
namespace {

std::string PromoAction(const std::string& id, const char* what) {
  return "promo / " + id + " / " + what;
}

// An empty path, a folder or a failed lookup counts as no file.
bool FileExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

}  // namespace

// The client comes first, since the banner's callbacks and UpdatePromoBanner read it. An offer the
// client already holds can then show before the first fetch.
void TForm3::BuildPromotions() {
  FPromoInternet = FOptions.Internet;
  if (FPromoInternet == nullptr) {
    FOwnInternet = std::make_unique<TVEQInternetComponent>();
    FPromoInternet = FOwnInternet.get();
  }
  FPromoClient = std::make_unique<TPromoClient>(*FPromoInternet, FModule.Settings);
  FPromoClient->OnPromoUpdated = [this](TPromoClient&, const TPromoData* promo) {
    PromoUpdated(promo);
  };
  promoBanner = new TPromoBanner(this);
  promoBanner->setObjectName("promoBanner");
  promoBanner->OnCtaClick = [this] {
    // Looked up at the click, as a fetch may have replaced or ended the offer since the banner was
    // filled.
    const TPromoData* promo = FPromoClient->GetActivePromo();
    if (promo == nullptr) return;
    OpenSiteLink(promo->PricingUrl);
    Track("promo", PromoAction(promo->Id, "banner / click"));
  };
  promoBanner->OnCloseClick = [this](TPromoBanner&, const std::string& id) {
    PromoBannerClosed(id);
  };
  UpdatePromoBanner();
  FPromoTimer.setInterval(FOptions.PromoFirstTick);
  connect(&FPromoTimer, &QTimer::timeout, this, [this] { PromoTimerTick(); });
  FPromoTimer.start();
}

// A tick with nothing due leaves the timer running, so the next one asks again. For a fetch the
// timer stops until the main thread has joined the worker, which keeps it to one fetch at a time.
void TForm3::PromoTimerTick() {
  if (!FPromoClient->ShouldFetch() || FPromoFetch.joinable()) return;
  FPromoTimer.stop();
  QPointer<TForm3> self(this);
  FPromoFetchDone = false;
  FPromoFetch = std::thread([this, self] {
    try {
      FPromoClient->CheckForPromo();
    } catch (...) {
      // A failed fetch only re-arms the timer.
    }
    // Set before the step below is posted: StopPromoFetch waits for this flag and then joins the
    // thread itself.
    FPromoFetchDone = true;
    QMetaObject::invokeMethod(qApp, [self] {
      if (self == nullptr || self->FClosingDown) return;
      self->FPromoFetch.join();
      self->FPromoTimer.setInterval(self->FOptions.PromoInterval);
      self->FPromoTimer.start();
    });
  });
}

// A bare join could hang for good: PromoUpdated blocks the worker until this thread has run its
// step. So events are handled until the worker reports that it is done.
void TForm3::StopPromoFetch() {
  if (!FPromoFetch.joinable()) return;
  // The fetch may be waiting for a step on the main thread.
  while (!FPromoFetchDone) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  FPromoFetch.join();
}

void TForm3::PromoUpdated(const TPromoData* promo) {
  // From the fetching thread: the main thread takes it while the fetch waits.
  const auto step = [this, promo] {
    // Even when it does nothing, the step has to run and return, since that releases the waiting
    // worker.
    if (FClosingDown) return;
    UpdatePromoBanner();
    if (promo != nullptr && !FPromoClient->IsPopupShown(promo->Id) && !PromoPopupOpen) {
      ShowPromoPopup();
    }
  };
  // A blocking queued call to the caller's own thread would deadlock, so here the step runs
  // directly.
  if (QThread::currentThread() == thread()) {
    step();
  } else {
    QMetaObject::invokeMethod(this, step, Qt::BlockingQueuedConnection);
  }
}

// The window grows and shrinks with the banner, so its contents keep their room: with a banner 60
// high, a window of 500 becomes 560 with a bottom margin of 60, and goes back to 500 later. A new
// offer in a banner already showing changes no size.
void TForm3::UpdatePromoBanner() {
  const TPromoData* promo = FPromoClient->GetActivePromo();
  // isHidden gives the banner's own state even while the main window is not on screen, where
  // isVisible would be false.
  const bool wasShown = !promoBanner->isHidden();
  const int bannerHeight = promoBanner->height();
  if (promo == nullptr || FPromoClient->IsBannerDismissed(promo->Id)) {
    promoBanner->ClearPromo();
    if (wasShown) {
      layout()->setContentsMargins(0, 0, 0, 0);
      resize(width(), height() - bannerHeight);
    }
    return;
  }
  promoBanner->UpdatePromo(promo);
  promoBanner->raise();
  if (!wasShown) {
    layout()->setContentsMargins(0, 0, 0, bannerHeight);
    resize(width(), height() + bannerHeight);
  }
  Track("promo", PromoAction(promo->Id, "banner / show"));
}

void TForm3::PromoBannerClosed(const std::string& promoId) {
  FPromoClient->MarkBannerDismissed(promoId);
  const int bannerHeight = promoBanner->height();
  promoBanner->ClearPromo();
  layout()->setContentsMargins(0, 0, 0, 0);
  resize(width(), height() - bannerHeight);
  Track("promo", PromoAction(promoId, "banner / dismiss"));
}

void TForm3::ShowPromoPopup() {
  const TPromoData* promo = FPromoClient->GetActivePromo();
  // Without an image on disk the offer is not marked as shown, so a later update can still open
  // its popup.
  if (promo == nullptr ||
      (!FileExists(promo->MobileImagePath) && !FileExists(promo->BannerImagePath))) {
    return;
  }
  PromoPopupOpen = true;
  FPromoClient->MarkPopupShown(promo->Id);
  FPromoPopup = TfrmPromoPopup::CreatePopup(*promo);
  // Copies for the callback, which may run after a fetch has replaced the client's offer.
  const std::string id = promo->Id;
  const std::string pricing = promo->PricingUrl;
  FPromoPopup->OnAction = [this, id, pricing](TfrmPromoPopup&, TPromoPopupAction action) {
    if (action == TPromoPopupAction::ppaClick) {
      OpenSiteLink(pricing);
      Track("promo", PromoAction(id, "popup / click"));
    } else {
      Track("promo", PromoAction(id, "popup / dismiss"));
    }
  };
  FPromoPopup->setAttribute(Qt::WA_DeleteOnClose, false);
  FPromoPopup->show();
  Track("promo", PromoAction(id, "popup / show"));
}

}  // namespace veq
