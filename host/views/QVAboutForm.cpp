/*
 * Builds and runs a modal box made of a painted panel, a hot text and an OK button. QVExecuteAbout
 * reads the memory figures first and hands them to the constructor, which registers them with the
 * version facts as embeds. The rich text is loaded after that, so its placeholders find their
 * captions. An exception from the load leaves the constructor before exec is reached.
 */
#include "QVAboutForm.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>
#include <fstream>
#include <sstream>

#include "QVEditDialog.h"
#include "QVHotText.h"
#include "QVUtility.h"
#include "QVVerInfo.h"

#ifndef MORVANE_LEGAL_NOTICE
#define MORVANE_LEGAL_NOTICE "Copyright (C) 2026 Quorvix Inc."
#endif

namespace {

/// The product logo, drawn: the panel at the left of the about box.
class TQVLogo : public QWidget {
 public:
  explicit TQVLogo(QWidget* Parent) : QWidget(Parent) {
    setObjectName("Logo");
    setFixedWidth(161);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x44, 0x44, 0x88));
    g.setColorAt(1, QColor(0x1c, 0x1c, 0x3a));
    p.fillRect(rect(), g);
    // The badge spans x 30 to 130, so its centre at 80 matches the middle of the 161 pixel panel,
    // where the name below is centred too.
    const QRectF badge(30, 30, 100, 100);
    p.setPen(QPen(QColor(0xff, 0xff, 0xff, 200), 3));
    p.setBrush(QColor(0xff, 0xff, 0xff, 30));
    p.drawRoundedRect(badge, 18, 18);
    QFont f = font();
    f.setBold(true);
    f.setPointSize(34);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, "cM");
    f.setPointSize(10);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRectF(0, 140, width(), 24), Qt::AlignCenter, QVVerInfo::cProductNameNoVersion);
  }
};

}  // namespace

TQVMemoryStatus QVReadMemoryStatus() {
  TQVMemoryStatus status;
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t value = 0, available = 0;
  std::string unit;
  // Ends at the end of the file or at a second word that is not a number; if the file cannot be
  // opened, the body never runs and the zeros stay.
  while (in >> key >> value) {
    // Drops the rest of the line, such as " kB"; otherwise the unit would be taken as the next key
    // and the next label would fail to parse as a number.
    std::getline(in, unit);
    if (key == "MemTotal:") status.TotalPhys = value * 1024;
    if (key == "MemAvailable:") available = value * 1024;
  }
  // Guards the division against a zero total and the unsigned subtraction against wrapping. With
  // 16000 total and 10000 available the load is 600000 / 16000 = 37, the fraction cut off.
  if (status.TotalPhys > 0 && available <= status.TotalPhys)
    status.MemoryLoad = static_cast<int>((status.TotalPhys - available) * 100 / status.TotalPhys);
  return status;
}

std::string QVFormatPhysicalMem(uint64_t Bytes) {
  std::string digits = std::to_string(Bytes / 1024);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the count of digits left is a multiple of three: for 524288 that is at
    // i = 3. Testing i > 0 prevents a leading comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped + " KB";
}

std::string QVFormatMemoryLoad(int Load) { return std::to_string(Load) + " %"; }

TQVAboutForm::TQVAboutForm(QWidget* Parent, const std::string& RtfFile,
                           const TQVMemoryStatus& Memory)
    : QDialog(Parent, Qt::Tool) {
  setObjectName("AboutForm");
  setWindowTitle(QString("About ") + QVVerInfo::cProductNameNoVersion);
  resize(468, 381);
  fHotText = new TQVHotText(this);
  fHotText->setObjectName("HotText");
  fHotText->SetColor(palette().color(QPalette::Button));
  fOk = new QPushButton("OK", this);
  fOk->setObjectName("OkButton");
  fOk->setDefault(true);
  connect(fOk, &QPushButton::clicked, this, &QDialog::accept);

  auto* strip = new QHBoxLayout;
  strip->addStretch();
  strip->addWidget(fOk);
  auto* right = new QVBoxLayout;
  right->addWidget(fHotText, 1);
  right->addLayout(strip);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 8, 8);
  layout->addWidget(new TQVLogo(this));
  layout->addLayout(right, 1);

  // The lambda copies url, because a click comes after this constructor's local is gone.
  const std::string url = QVVerInfo::ProductUrl();
  TQVHotTextEmbed::CreateWired(*fHotText, "<%ProductUrl%>", url, [url](TQVHotTextEmbed&) {
    QVDialogHooks::OpenUrl(QUrl(QString::fromStdString(url)));
  });
  TQVHotTextEmbed::Create(*fHotText, "<%ProductName%>", QVVerInfo::ProductName());
  TQVHotTextEmbed::Create(*fHotText, "<%ProductEdition%>", QVVerInfo::cProductEdition);
  TQVHotTextEmbed::Create(*fHotText, "<%ProductVersion%>", QVVerInfo::ProductVersionInfo());
  TQVHotTextEmbed::Create(*fHotText, "<%ProductBuild%>", QVVerInfo::cBuild);
  TQVHotTextEmbed::Create(*fHotText, "<%CopyRight%>", MORVANE_LEGAL_NOTICE);
  TQVHotTextEmbed::Create(*fHotText, "<%PhysicalMem%>", QVFormatPhysicalMem(Memory.TotalPhys));
  TQVHotTextEmbed::Create(*fHotText, "<%MemoryLoad%>", QVFormatMemoryLoad(Memory.MemoryLoad));
  fHotText->LoadFromFile(RtfFile);
  fOk->setFocus();
}

void QVExecuteAbout(QWidget* Parent) {
  TQVAboutForm about(Parent, QVGetProgramFolder() + "about.rtf", QVReadMemoryStatus());
  // On a 1920 by 1080 area the 468 by 381 box goes to (959 - 233, 539 - 190) = (726, 349).
  if (QScreen* screen = QApplication::primaryScreen())
    about.move(screen->availableGeometry().center() - about.rect().center());
  about.exec();
}
