// The main window: layout and the window operations.
#include "app/uFrmMain.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/Dialogs.h"
#include "app/LogListBox.h"
#include "app/StepImages.h"
#include "app/brFileVer.h"
#include "platform/Exception.h"

QString TrimText(const QString& text) {
  // Characters up to 0x20 (spaces and control characters) are stripped from both ends. For
  // example, "\t db \n" becomes "db", and an all-blank text becomes empty.
  qsizetype b = 0, e = text.size();
  while (b < e && text[b].unicode() <= 0x20) ++b;
  while (e > b && text[e - 1].unicode() <= 0x20) --e;
  return text.mid(b, e - b);
}

namespace {

// A group box inside a panel with a 5-pixel border.
QGroupBox* AddPanel(QVBoxLayout* parent, const QString& caption, int height) {
  auto* box = new QGroupBox(caption);
  // The box is 10 pixels shorter than its panel to allow for the panel's 5-pixel margins above and
  // below. A height of 0 leaves both unfixed.
  if (height > 0) box->setFixedHeight(height - 10);
  auto* panel = new QWidget;
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(5, 5, 5, 5);
  layout->addWidget(box);
  if (height > 0) panel->setFixedHeight(height);
  // Only the panel without a fixed height gets stretch 1, so the Import box takes whatever height
  // the two fixed panels leave.
  parent->addWidget(panel, height > 0 ? 0 : 1);
  return box;
}

// A read-only edit with one text button on its right.
QWidget* ButtonEdit(QLineEdit** edit, QPushButton** button, const QString& caption,
                    const QString& hint) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  *edit = new QLineEdit;
  (*edit)->setReadOnly(true);
  (*edit)->setToolTip(hint);
  *button = new QPushButton(caption);
  (*button)->setToolTip(hint);
  // The edit stretches, while the button keeps its width, which BuildLayout later sets for both
  // rows.
  layout->addWidget(*edit, 1);
  layout->addWidget(*button);
  return row;
}

// Shows a status text in its colour; the whole text is also the tooltip.
void ShowStatus(QLabel* label, const QString& text, const QColor& colour) {
  label->setText(text);
  label->setToolTip(text);
  // Only WindowText is changed, on a copy of the label's palette, so the label keeps its other
  // colours from the application palette.
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
}

// A status label: long texts wrap onto a second line instead of being cut.
QLabel* StatusLabel() {
  auto* label = new QLabel;
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ShowStatus(label, "Disconnected", clGreen);
  return label;
}

// The text of one group box: caption labels beside their controls. The edit's caption is its
// label for screen readers too.
void FillConnectionBox(QGroupBox* box, const QString& editCaption, QWidget* editRow,
                       QLineEdit* edit, QLabel* status) {
  auto* grid = new QVBoxLayout(box);
  auto* row1 = new QHBoxLayout;
  auto* caption1 = new QLabel(editCaption);
  caption1->setFixedWidth(80);
  caption1->setBuddy(edit);
  edit->setAccessibleName(editCaption);
  row1->addWidget(caption1);
  row1->addWidget(editRow, 1);
  auto* row2 = new QHBoxLayout;
  auto* caption2 = new QLabel("Status");
  caption2->setFixedWidth(80);
  caption2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The caption stays aligned with the first line when the status wraps onto a second line.
  row2->addWidget(caption2, 0, Qt::AlignTop);
  row2->addWidget(status, 1);
  grid->addLayout(row1);
  grid->addLayout(row2);
}

}  // namespace

TfrmMain::TfrmMain(IDialogs& dialogs, std::string programFile,
                   std::unique_ptr<ILicenseDatabase> licenseDatabase, QWidget* parent)
    : QMainWindow(parent),
      VexDatabase(std::move(licenseDatabase)),
      dialogs_(dialogs),
      programFile_(std::move(programFile)) {
  // The constructor only builds the window. Connecting waits for FormCreate, which main calls
  // after the engine's prompts are installed over this window.
  ADOConnection.CommandTimeout = 10;
  ADOConnection.ConnectionTimeout = 10;
  ADOConnection.LoginPrompt = false;
  BuildLayout();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::BuildLayout() {
  setWindowTitle("Tallyon 2 Vivirav Irarude Import Tool");
  resize(481, 505);
  setMinimumSize(481, 505);
  // The font is set before any widget is created, so the size hints used for the button widths
  // below are measured in Tahoma 8 pt.
  QFont font("Tahoma");
  font.setPointSize(8);
  setFont(font);

  PageControl = new QTabWidget;
  setCentralWidget(PageControl);

  // Tab "Import".
  auto* importTab = new QWidget;
  auto* importLayout = new QVBoxLayout(importTab);
  importLayout->setContentsMargins(0, 0, 0, 0);
  importLayout->setSpacing(0);

  QGroupBox* licBox = AddPanel(importLayout, "Vivirav Irarude Database", 110);
  lbLicenseStatus = StatusLabel();
  QWidget* licRow = ButtonEdit(&edtLicDatabase, &btnChooseDatabase, "Choose Database",
                               "Click right button to choose database");
  FillConnectionBox(licBox, "Database Path", licRow, edtLicDatabase, lbLicenseStatus);
  btnChooseDatabase->setDefault(true);

  QGroupBox* serverBox = AddPanel(importLayout, "Tallyon Server", 110);
  lbServerStatus = StatusLabel();
  QWidget* serverRow = ButtonEdit(&edtServer, &btnChooseServer, "Choose Server",
                                  "Click right button to enter server");
  FillConnectionBox(serverBox, "Server Name", serverRow, edtServer, lbServerStatus);

  QGroupBox* importBox = AddPanel(importLayout, "Import", 0);
  auto* importBoxLayout = new QVBoxLayout(importBox);
  ListView = new QTreeWidget;
  ListView->setColumnCount(2);
  ListView->setHeaderLabels({"Status", "Steps"});
  ListView->setRootIsDecorated(false);
  // The fixed height fits the three step rows that UpdateSteps adds.
  ListView->setFixedHeight(118);
  ListView->setIconSize(QSize(24, 24));
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->header()->setSectionsClickable(false);
  ListView->header()->resizeSection(0, 50);
  ListView->header()->setStretchLastSection(true);
  importBoxLayout->addWidget(ListView);
  ProgressBar = new QProgressBar;
  // The range is 0 to 10000 so that ShowProgress can show percentages to two decimal places.
  ProgressBar->setRange(0, 10000);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(true);
  // An empty format hides the bar's text until ShowProgress sets one.
  ProgressBar->setFormat("");
  importBoxLayout->addWidget(ProgressBar);
  importBoxLayout->addStretch(1);
  auto* bottom = new QHBoxLayout;
  lbNote = new QLabel(
      "If a license with the same name exists in the Tallyon Server database it will not be "
      "imported.");
  lbNote->setWordWrap(true);
  lbNote->setFixedWidth(305);
  bottom->addWidget(lbNote, 0, Qt::AlignLeft | Qt::AlignBottom);
  bottom->addStretch(1);
  btnImport = new QPushButton("Import");
  btnImport->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
  btnImport->setFixedSize(91, 25);
  // Import stays disabled until UpdateSteps finds both connections open.
  btnImport->setEnabled(false);
  bottom->addWidget(btnImport, 0, Qt::AlignRight | Qt::AlignBottom);
  importBoxLayout->addLayout(bottom);
  PageControl->addTab(importTab, "Import");

  // Tab "Log".
  auto* logTab = new QWidget;
  auto* logLayout = new QVBoxLayout(logTab);
  logLayout->setContentsMargins(5, 5, 5, 5);
  auto* logBox = new QGroupBox("Log");
  auto* logBoxLayout = new QVBoxLayout(logBox);
  lbLog = new TLogListBox;
  logBoxLayout->addWidget(lbLog);
  logLayout->addWidget(logBox, 1);
  cxButton1 = new QPushButton("Copy log to clipboard");
  cxButton1->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  logLayout->addWidget(cxButton1);
  PageControl->addTab(logTab, "Log");
  PageControl->setCurrentIndex(0);

  PopupMenu = new QMenu(this);
  QAction* copyAction = PopupMenu->addAction("Copy log to clipboard");
  lbLog->setContextMenuPolicy(Qt::CustomContextMenu);
  // The context-menu position arrives in viewport coordinates, so it is mapped from the viewport
  // to global coordinates.
  connect(lbLog, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu->popup(lbLog->viewport()->mapToGlobal(at)); });

  // Both buttons as wide as the wider caption needs (in the window's font), so the two edits
  // end at the same place.
  const int buttonWidth =
      std::max(btnChooseDatabase->sizeHint().width(), btnChooseServer->sizeHint().width());
  // Each button's width is fixed to the wider of the two size hints, so both edits end at the same
  // x.
  btnChooseDatabase->setFixedWidth(buttonWidth);
  btnChooseServer->setFixedWidth(buttonWidth);

  connect(copyAction, &QAction::triggered, this, &TfrmMain::Copylogtoclipboard1Click);
  connect(cxButton1, &QPushButton::clicked, this, &TfrmMain::cxButton1Click);
  connect(btnImport, &QPushButton::clicked, this, &TfrmMain::btnImportClick);
  connect(btnChooseServer, &QPushButton::clicked, this, &TfrmMain::edtServerPropertiesButtonClick);
  connect(btnChooseDatabase, &QPushButton::clicked, this,
          &TfrmMain::edtLicDatabasePropertiesButtonClick);
  // ListViewSelectItem clears every selection, so the step list cannot be selected.
  connect(ListView, &QTreeWidget::itemSelectionChanged, this, &TfrmMain::ListViewSelectItem);
}

void TfrmMain::FormCreate() {
  // The imported flag and the log are reset, the settings are loaded, and then the server and the
  // licence database are connected, in that order.
  FImported = false;
  lbLog->ClearItems();
  LoadSettings();
  ConnectServer();
  ConnectLicenseDatabase();
  // The version is appended only after both connects. If one of them throws, main shows the error
  // and the title stays without a version.
  setWindowTitle(windowTitle() + " : " + QString::fromStdString(GetFileVersionText(programFile_)));
}

void TfrmMain::AddLog(const QString& status, const QString& message) {
  QLocale locale = QLocale::system();
  QString format = locale.timeFormat(QLocale::LongFormat);
  // The time-zone letter "t" of Qt's time format is removed, first together with its leading space
  // and then on its own. For example, "HH:mm:ss t" becomes "HH:mm:ss".
  format.remove(QLatin1String(" t")).remove(QLatin1Char('t'));
  QString time = locale.toString(QTime::currentTime(), format.trimmed());
  // Entries are inserted at index 0, so the newest entry is at the top.
  lbLog->InsertEntry(0, time, status, message);
}

void TfrmMain::SetServerStatus(const QString& text, const QColor& colour) {
  ShowStatus(lbServerStatus, text, colour);
}

void TfrmMain::SetLicenseStatus(const QString& text, const QColor& colour) {
  ShowStatus(lbLicenseStatus, text, colour);
}

void TfrmMain::ShowProgress(const QString& text, double percent) {
  progressPosition_ = percent;
  // The percentage is scaled to the 0 to 10000 range and rounded. For example, 42.5 percent gives
  // int(4250.5) = 4250.
  ProgressBar->setValue(int(percent * 100 + 0.5));
  ProgressBar->setFormat(text);
  // Processing events repaints the bar while the caller keeps the GUI thread busy.
  QApplication::processEvents();
}

void TfrmMain::AddStep(const QString& text, int image) {
  auto* item = new QTreeWidgetItem(ListView);
  item->setText(0, QString());
  item->setText(1, text);
  item->setIcon(0, StepImage(image));
  // The image index is stored in the item so that StepImageIndexes can read it back without
  // inspecting the icons.
  item->setData(0, Qt::UserRole, image);
}

void TfrmMain::UpdateSteps() {
  const bool l = VexDatabase->Connected();
  const bool s = ADOConnection.Connected();
  ListView->clear();
  AddStep("Connect to Vivirav Irarude Database", l ? 1 : 0);
  AddStep("Connect to Tallyon Server Database", s ? 1 : 0);
  // The third step shows image 1 once imported. Otherwise it shows 0 when both connections are
  // open and 2 when either is missing. With only the licence database open, the three images are
  // 1, 0, 2.
  AddStep("Import data from Vivirav Irarude Database to Tallyon Server",
          FImported ? 1 : (l && s ? 0 : 2));
  btnImport->setEnabled(l && s);
}

QList<int> TfrmMain::StepImageIndexes() const {
  QList<int> images;
  for (int i = 0; i < ListView->topLevelItemCount(); ++i)
    images << ListView->topLevelItem(i)->data(0, Qt::UserRole).toInt();
  return images;
}

void TfrmMain::btnImportClick() {
  // The button is disabled before importing, because the import's ShowProgress calls process
  // events and a second click must not start another import.
  btnImport->setEnabled(false);
  ImportLicenses();
}

QString TfrmMain::LogClipboardText() const {
  // Time, status and message joined by " | ", a line each; a message's own characters
  // (also "È") stay as they are.
  return lbLog->Text();
}

void TfrmMain::Copylogtoclipboard1Click() {
  QApplication::clipboard()->setText(LogClipboardText());
}

void TfrmMain::cxButton1Click() {
  // The button does the same as the log's context-menu item.
  Copylogtoclipboard1Click();
}

void TfrmMain::ListViewSelectItem() {
  // Clearing the selection emits itemSelectionChanged again and re-enters this method. With
  // nothing selected, the check stops there.
  if (!ListView->selectedItems().isEmpty()) ListView->clearSelection();
}
