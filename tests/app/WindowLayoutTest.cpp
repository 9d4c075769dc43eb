// The window as a user meets it in the tool's dark look at its starting (and minimum) size:
// every status text whole and readable, the log's Message column, the two edits, their
// names for screen readers, and the server dialog centred on the screen.
#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTreeWidget>
#include <cmath>
#include <map>

#include "app/DarkPalette.h"
#include "app/uFrmServer.h"
#include "tests/app/AppFixture.h"

namespace {

// Contrast ratio of two colours by their relative luminance, (L1 + 0.05) / (L2 + 0.05).
double ContrastRatio(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) {
      v /= 255.0;
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of a region have: the background the text is drawn on.
QColor CommonColour(const QImage& image, const QRect& region) {
  std::map<QRgb, int> counts;
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x) ++counts[image.pixel(x, y)];
  auto most = std::max_element(counts.begin(), counts.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  return QColor(most->first);
}

// Every status text the tool shows, with the longest numbers a version can have.
const char* const kStatusTexts[] = {
    "Disconnected",
    "Connected",
    "Connected, database version : 9223372036854775807",
    "Database version too low -9223372036854775807 require 6",
    "The Database could not be found. Check the Tallyon Server version.",
    "The Vivirav Irarude Database could not be found.",
};

// The window in the tool's own look (Fusion, dark palette), shown at its minimum size; the
// application's look is put back afterwards.
class WindowLayout : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    styleName_ = QApplication::style()->name();
    palette_ = QApplication::palette();
    ApplyDarkLook(*qApp);
    form_->show();
    form_->resize(form_->minimumSize());
    QApplication::processEvents();
  }
  void TearDown() override {
    form_->hide();
    QApplication::setStyle(QStyleFactory::create(styleName_));
    QApplication::setPalette(palette_);
    AppFixture::TearDown();
  }
  // Sets a status text and lets the layout follow it.
  void Show(QLabel* label, const QString& text, const QColor& colour) {
    if (label == form_->lbServerStatus)
      form_->SetServerStatus(text, colour);
    else
      form_->SetLicenseStatus(text, colour);
    QApplication::processEvents();
  }
  static QGroupBox* BoxOf(QWidget* w) {
    while (w && !qobject_cast<QGroupBox*>(w)) w = w->parentWidget();
    return qobject_cast<QGroupBox*>(w);
  }

  QString styleName_;
  QPalette palette_;
};

}  // namespace

TEST_F(WindowLayout, StartsAtItsMinimumSize) {
  EXPECT_EQ(form_->size(), QSize(481, 505));
  EXPECT_EQ(form_->minimumSize(), QSize(481, 505));
}

// Each status text wraps within its label and the label lies wholly inside its group box, so
// nothing is cut; the whole text is also the label's tooltip.
TEST_F(WindowLayout, NoStatusTextIsCutAtTheMinimumSize) {
  for (QLabel* label : {form_->lbLicenseStatus, form_->lbServerStatus}) {
    QGroupBox* box = BoxOf(label);
    ASSERT_NE(box, nullptr);
    for (const char* text : kStatusTexts) {
      SCOPED_TRACE(text);
      Show(label, text, clRed);
      EXPECT_EQ(label->text(), text);
      EXPECT_EQ(label->toolTip(), text);
      // The room the text takes as the label lays it out (wrapped only if the label wraps).
      const QRect area = label->contentsRect();
      const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
      const QRect needed =
          QFontMetrics(label->font()).boundingRect(QRect(0, 0, area.width(), 10000), flags, text);
      EXPECT_LE(needed.width(), area.width());
      EXPECT_LE(needed.height(), area.height());
      const QRect inBox(label->mapTo(box, QPoint(0, 0)), label->size());
      EXPECT_TRUE(box->contentsRect().contains(inBox))
          << "label at " << inBox.x() << "," << inBox.y() << " " << inBox.width() << "x"
          << inBox.height() << " in a box of " << box->width() << "x" << box->height();
    }
  }
}

// Green and red as drawn: the label shows the colour, and against the background pixels
// around the text the contrast ratio is at least 4.5:1. The hues keep their meaning.
TEST_F(WindowLayout, StatusColoursReachTheContrastOfSmallText) {
  EXPECT_GT(clGreen.green(), std::max(clGreen.red(), clGreen.blue()));
  EXPECT_GT(clRed.red(), std::max(clRed.green(), clRed.blue()));
  for (QLabel* label : {form_->lbLicenseStatus, form_->lbServerStatus})
    for (const QColor& colour : {clGreen, clRed}) {
      Show(label, "Connected", colour);
      EXPECT_EQ(label->palette().color(QPalette::WindowText), colour);
      QGroupBox* box = BoxOf(label);
      const QImage image = box->grab().toImage();
      const QColor background =
          CommonColour(image, QRect(label->mapTo(box, QPoint(0, 0)), label->size()));
      EXPECT_GE(ContrastRatio(colour, background), 4.5)
          << colour.name().toStdString() << " on " << background.name().toStdString();
    }
}

// The Message column takes the width the Time and Status columns leave.
TEST_F(WindowLayout, MessageColumnTakesTheSpareWidth) {
  form_->PageControl->setCurrentIndex(1);
  form_->AddLog("OK", "a message");
  QApplication::processEvents();
  QHeaderView* header = form_->lbLog->header();
  EXPECT_EQ(header->sectionSize(0), 100);
  EXPECT_EQ(header->sectionSize(1), 80);
  EXPECT_EQ(header->sectionSize(2), form_->lbLog->viewport()->width() - 180);
  EXPECT_GT(header->sectionSize(2), 200);
}

// Both edits start and end at the same place, and each is named by its caption label.
TEST_F(WindowLayout, EditsOfOneWidthNamedByTheirLabels) {
  const QRect lic(form_->edtLicDatabase->mapTo(form_.get(), QPoint(0, 0)),
                  form_->edtLicDatabase->size());
  const QRect server(form_->edtServer->mapTo(form_.get(), QPoint(0, 0)), form_->edtServer->size());
  EXPECT_EQ(lic.left(), server.left());
  EXPECT_EQ(lic.right(), server.right());
  EXPECT_EQ(form_->btnChooseDatabase->width(), form_->btnChooseServer->width());
  EXPECT_GE(form_->btnChooseDatabase->width(), form_->btnChooseDatabase->sizeHint().width());

  const std::pair<QLineEdit*, QString> fields[] = {{form_->edtLicDatabase, "Database Path"},
                                                   {form_->edtServer, "Server Name"}};
  for (const auto& [edit, name] : fields) {
    SCOPED_TRACE(name.toStdString());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(edit);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), name);
    int buddies = 0;
    for (QLabel* label : form_->findChildren<QLabel*>())
      if (label->buddy() == edit && label->text() == name) ++buddies;
    EXPECT_EQ(buddies, 1);
  }
}

// The server dialog opens centred on the screen, not over the main window (whose centre is
// far from the screen's here).
TEST_F(WindowLayout, ServerDialogCentredOnTheScreen) {
  form_->move(0, 0);
  TfrmServerDlg dialog(form_.get());
  dialog.show();
  QApplication::processEvents();
  const QPoint centre = form_->screen()->availableGeometry().center();
  // Within the few pixels of a window frame that is known only once the dialog is shown.
  EXPECT_LE((dialog.frameGeometry().center() - centre).manhattanLength(), 6)
      << dialog.frameGeometry().center().x() << "," << dialog.frameGeometry().center().y()
      << " screen " << centre.x() << "," << centre.y();
  EXPECT_EQ(dialog.size(), QSize(233, 93));
  dialog.hide();
}
