/*
 * Shows and edits the excluded hosts through a rule set of the dialog's own, HTTPSRules1. Typing
 * in the search box refills the list from that set. Adding and removing follow one path: check the
 * host, change the set, send the same change over the pipe as "SetHTTPSExclusion", and refill the
 * list. The list widget is therefore only a view, and the rule set decides what it holds.
 */
#include "gui/https/https_exclusions_form.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/user/https_rules.h"
#include "foundation/records/ipc_records.h"
#include "foundation/text/text_case.h"
#include "gui/data_module.h"
#include "gui/localization/localization.h"
#include "gui/localization/vcl_localizer.h"
#include "gui/seams/prompter.h"
#include "gui/veq_helper.h"
#include "rules/url/url_utils.h"

namespace veq {
namespace {

TfrmHTTPSExclusions* gHttpsExclusionsForm = nullptr;

void Warn(const std::string& text) {
  Prompter().ShowMessage(TMessageKind::mkWarning, "Tessaline", text);
}

}  // namespace

// The dot is required first, so "localhost" fails before the URL check. The text goes in behind
// the scheme, and must therefore be a bare host without one of its own.
bool IsValidDomain(std::string_view text) {
  return text.find('.') != std::string_view::npos &&
         TURLUtils::CheckIfValidUrl("http://" + std::string(text));
}

TfrmHTTPSExclusions::TfrmHTTPSExclusions(T_& module, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FModule(module),
      HTTPSRules1(std::make_unique<THTTPSRules>()) {
  setWindowTitle("Excluded Domains");
  resize(484, 433);
  auto* layout = new QVBoxLayout(this);
  SearchBox1 = new QLineEdit(this);
  SearchBox1->setObjectName("SearchBox1");
  SearchBox1->setPlaceholderText("Search...");
  SearchBox1->setClearButtonEnabled(true);
  layout->addWidget(SearchBox1);
  sListBox1 = new QListWidget(this);
  sListBox1->setObjectName("sListBox1");
  layout->addWidget(sListBox1, 1);
  auto* buttons = new QHBoxLayout;
  sButton2 = NamedButton("sButton2", "Remove", this);
  sButton1 = NamedButton("sButton1", "Add...", this);
  sButton3 = NamedButton("sButton3", "Close", this);
  buttons->addWidget(sButton2);
  buttons->addWidget(sButton1);
  buttons->addStretch();
  buttons->addWidget(sButton3);
  layout->addLayout(buttons);
  connect(SearchBox1, &QLineEdit::textChanged, this, [this] { RefreshList(); });
  connect(sButton1, &QPushButton::clicked, this, [this] { sButton1Click(); });
  connect(sButton2, &QPushButton::clicked, this, [this] { sButton2Click(); });
  connect(sButton3, &QPushButton::clicked, this, &QDialog::close);

  TVEQVclLocalizer::SetScreenPrefix(this, "TfrmHTTPSExclusions");
  TVEQVclLocalizer::ApplyCaptions(this, "TfrmHTTPSExclusions");
  // Needs both the rule set, made in the initialiser list, and the search box, whose text it
  // reads.
  RefreshList();
  gHttpsExclusionsForm = this;
}

TfrmHTTPSExclusions::~TfrmHTTPSExclusions() {
  if (gHttpsExclusionsForm == this) gHttpsExclusionsForm = nullptr;
}

TfrmHTTPSExclusions* TfrmHTTPSExclusions::Instance() { return gHttpsExclusionsForm; }

void TfrmHTTPSExclusions::RefreshList() {
  // Painting is held back while the list is emptied and refilled, so the steps between do not
  // show.
  sListBox1->setUpdatesEnabled(false);
  sListBox1->clear();
  for (const std::string& host : HTTPSRules1->FilterRulesByTerm(SearchBox1->text().toStdString())) {
    sListBox1->addItem(QString::fromStdString(host));
  }
  // Keeps a target for "Remove"; after each refill, the selection is back on the first row.
  if (sListBox1->count() > 0) sListBox1->setCurrentRow(0);
  sListBox1->setUpdatesEnabled(true);
}

void TfrmHTTPSExclusions::sButton1Click() {
  const auto answer =
      Prompter().InputText(LocalizedText("TfrmHTTPSExclusions.IDS_2", "Add HTTPS domain exclusion"),
                           LocalizedText("TfrmHTTPSExclusions.IDS_3", "Domain:"), "");
  if (!answer) return;
  // Lower-casing comes before the checks, so "Example.COM" is looked up, stored and sent as
  // "example.com".
  const std::string host = InvariantLowerCase(*answer);
  if (!IsValidDomain(host)) {
    Warn(LocalizedText("TfrmHTTPSExclusions.IDS_6", "Incorrect domain name"));
    return;
  }
  if (HTTPSRules1->Contains(host)) {
    Warn(LocalizedText("TfrmHTTPSExclusions.IDS_4", "Domain already exists"));
    return;
  }
  HTTPSRules1->Modify(host, true, false);
  FModule.IPCClient.SendTypedCommand("SetHTTPSExclusion", TSetHTTPSExclusion::Create(true, host));
  // The search text still applies: with "bank" in the box, a newly added "example.com" is in the
  // set but not in the list.
  RefreshList();
}

void TfrmHTTPSExclusions::sButton2Click() {
  const QListWidgetItem* selected = sListBox1->currentItem();
  // There is no current item when the list is empty, for example when the search matches no host.
  if (selected == nullptr) return;
  // The text is copied out of the item, because RefreshList deletes all items when it clears the
  // list.
  const std::string host = selected->text().toStdString();
  if (!HTTPSRules1->Contains(host)) return;
  HTTPSRules1->Modify(host, false, false);
  FModule.IPCClient.SendTypedCommand("SetHTTPSExclusion", TSetHTTPSExclusion::Create(false, host));
  RefreshList();
}

}  // namespace veq
