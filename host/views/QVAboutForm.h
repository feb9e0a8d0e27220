// The about box: the product logo beside a hot text read from "about.rtf" in the program's
// folder, its placeholders filled with the product's and the machine's facts.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class TQVHotText;
class QPushButton;

/// The machine's memory: total physical bytes and the load in per cent (0 when unknown).
struct TQVMemoryStatus {
  uint64_t TotalPhys = 0;
  int MemoryLoad = 0;
};
/// Reads /proc/meminfo (the load is the part of the memory not available).
TQVMemoryStatus QVReadMemoryStatus();
/// "524,288 KB": the bytes divided by 1024 with thousands separators.
std::string QVFormatPhysicalMem(uint64_t Bytes);
/// "37 %".
std::string QVFormatMemoryLoad(int Load);

class TQVAboutForm : public QDialog {
  Q_OBJECT
 public:
  /// Fills the hot text from RtfFile with the eight facts; a file error or an unknown
  /// placeholder propagates (the window is not shown then).
  TQVAboutForm(QWidget* Parent, const std::string& RtfFile, const TQVMemoryStatus& Memory);

  TQVHotText* HotText() const { return fHotText; }
  QPushButton* OkButton() const { return fOk; }

 private:
  TQVHotText* fHotText;
  QPushButton* fOk;
};

/// The About command: the about box over "about.rtf" of the program's folder, shown modally.
void QVExecuteAbout(QWidget* Parent);
