// The printer conditions that sendstage reports by their own texts, and the
// standard IPP printer-state-reasons keyword each of them means.
#include "printer_reasons.h"

#include <cstring>

namespace {

// The severity says what the condition means to whoever waits for the page:
// "-error" when the printer cannot print until someone acts (a jam, an open
// cover, no paper, no usable black cartridge), "-warning" when it still
// prints (low supplies, a missing tray while others feed, the red supplies of
// this monochrome printer), "-report" for the printer that cannot be reached,
// as the CUPS backends report it.
constexpr PrinterReason kReasons[] = {
    // The job was deleted: a fact about the job, not a condition of the printer.
    {"打印任务已删除", nullptr, false},
    {"3000SettingsUndefined", "other-error", true},
    {"前盖打开", "door-open-error", true},
    {"后盖打开", "door-open-error", true},
    {"硒鼓已到使用寿命", "marker-supply-empty-error", false},
    {"纸张类型不正确", "media-needed-error", true},
    {"取纸卡纸", "media-jam-error", true},
    {"进纸卡纸", "media-jam-error", true},
    {"打印机卡纸", "media-jam-error", true},
    {"出纸卡纸", "media-jam-error", true},
    {"反向卡纸", "media-jam-error", true},
    {"托盘卡纸", "media-jam-error", true},
    {"黑色墨粉少", "toner-low-warning", false},
    // Memory full: the printer asks to wait; no condition to show.
    {"内存不足请等待", nullptr, false},
    {"红色墨粉少", "marker-supply-low-warning", false},
    {"反面卡纸", "media-jam-error", true},
    {"数据格式错误", "other-error", true},
    {"纸张尺寸不符", "media-needed-error", true},
    {"3068WrongJBIGFormat;", "other-error", true},
    {"数据解码错误", "other-error", true},
    {"打印机内有纸", "media-jam-error", true},
    {"预热错误", "other-error", true},
    {"机器过热", "other-error", true},
    {"墨盒错误", "marker-supply-empty-error", true},
    {"手动进纸盘有纸", "other-error", true},
    {"手动进纸失败", "media-jam-error", true},
    {"无纸", "media-empty-error", true},
    {"手动进纸盘无纸", "media-empty-error", true},
    {"纸盒1无纸", "media-empty-error", true},
    {"纸盒2无纸", "media-empty-error", true},
    {"纸盒3无纸", "media-empty-error", true},
    {"纸盒1搓纸失败", "media-jam-error", true},
    {"纸盒2搓纸失败", "media-jam-error", true},
    {"纸盒3搓纸失败", "media-jam-error", true},
    {"LSU-Black-Error-002", "other-error", true},
    {"LSU-Black-Error-001", "other-error", true},
    {"4000FlashError", "other-error", true},
    {"TestMode-error", "other-error", true},
    {"激光单元错误！", "other-error", true},
    {"状态确认错误", "other-error", true},
    {"非列表中设备", "other-error", true},
    // Searching: the printer looks for its connection; no condition to show.
    {"搜索中…………", nullptr, false},
    // Data of another computer or port failed; this job's pages still print.
    {"打印从另一台计算机发送的数据时出现错误", "other-warning", true},
    {"打印从另一个端口发送的数据时出现错误", "other-warning", true},
    {"通讯错误", "offline-report", true},
    {"VORN未知错误", "other-error", true},
    // The warnings.
    {"黑色墨粉不足", "toner-low-warning", false},
    {"无红色硒鼓", "marker-supply-empty-warning", false},
    {"黑色硒鼓不匹配", "other-error", false},
    // Power saving is how a printer waits; no condition to show.
    {"省电模式", nullptr, false},
    {"无黑色硒鼓", "toner-empty-error", false},
    {"红色硒鼓不匹配", "other-warning", false},
    {"红色墨粉不足", "marker-supply-low-warning", false},
    {"纸盒1未到位", "input-tray-missing-warning", false},
    {"纸盒2未到位", "input-tray-missing-warning", false},
    {"纸盒3未到位", "input-tray-missing-warning", false},
    {"反向托盘未到位", "input-tray-missing-warning", false},
    // The fingerprint messages are prompts and results of the fingerprint
    // release, shown as messages only: no row, no keyword.
};

}  // namespace

const PrinterReason* printerReasonOf(std::string_view text) {
  for (const PrinterReason& reason : kReasons) {
    if (text == reason.text) return &reason;
  }
  return nullptr;
}

std::vector<const char*> printerReasonTexts() {
  std::vector<const char*> texts;
  for (const PrinterReason& reason : kReasons) texts.push_back(reason.text);
  return texts;
}

const char* standardReasonOf(std::string_view text) {
  const PrinterReason* reason = printerReasonOf(text);
  return reason != nullptr ? reason->keyword : nullptr;
}

std::vector<const char*> standardReasonKeywords() {
  std::vector<const char*> keywords;
  for (const PrinterReason& reason : kReasons) {
    if (reason.keyword == nullptr) continue;
    bool known = false;
    for (const char* keyword : keywords) known = known || std::strcmp(keyword, reason.keyword) == 0;
    if (!known) keywords.push_back(reason.keyword);
  }
  return keywords;
}

bool isStandardReasonKeyword(std::string_view text) {
  for (const PrinterReason& reason : kReasons) {
    if (reason.keyword != nullptr && text == reason.keyword) return true;
  }
  return false;
}
