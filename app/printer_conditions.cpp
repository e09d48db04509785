#include "printer_conditions.h"

namespace {

constexpr pappl_preason_t NONE = PAPPL_PREASON_NONE;
constexpr pappl_preason_t JAM = PAPPL_PREASON_MEDIA_JAM;
constexpr pappl_preason_t EMPTY = PAPPL_PREASON_MEDIA_EMPTY;
constexpr pappl_preason_t NEEDED = PAPPL_PREASON_MEDIA_NEEDED;
constexpr pappl_preason_t DOOR = PAPPL_PREASON_DOOR_OPEN;
constexpr pappl_preason_t TRAY = PAPPL_PREASON_INPUT_TRAY_MISSING;
constexpr pappl_preason_t TONER_LOW = PAPPL_PREASON_TONER_LOW;
constexpr pappl_preason_t TONER_EMPTY = PAPPL_PREASON_TONER_EMPTY;
constexpr pappl_preason_t SUPPLY_LOW = PAPPL_PREASON_MARKER_SUPPLY_LOW;
constexpr pappl_preason_t SUPPLY_EMPTY = PAPPL_PREASON_MARKER_SUPPLY_EMPTY;
constexpr pappl_preason_t OFFLINE = PAPPL_PREASON_OFFLINE;
constexpr pappl_preason_t OTHER = PAPPL_PREASON_OTHER;

// The texts of sendstage's status table (its "STATE: +" and "WARNING:" texts).
constexpr ConditionRow kRows[] = {
    // The job was deleted: a fact about the job, not a condition of the printer.
    {"打印任务已删除", NONE, false},
    {"3000SettingsUndefined", OTHER, true},
    {"前盖打开", DOOR, true},
    {"后盖打开", DOOR, true},
    {"硒鼓已到使用寿命", SUPPLY_EMPTY, false},
    {"纸张类型不正确", NEEDED, true},
    {"取纸卡纸", JAM, true},
    {"进纸卡纸", JAM, true},
    {"打印机卡纸", JAM, true},
    {"出纸卡纸", JAM, true},
    {"反向卡纸", JAM, true},
    {"托盘卡纸", JAM, true},
    {"黑色墨粉少", TONER_LOW, false},
    // Memory full: the printer asks to wait; no condition to show.
    {"内存不足请等待", NONE, false},
    {"红色墨粉少", SUPPLY_LOW, false},
    {"反面卡纸", JAM, true},
    {"数据格式错误", OTHER, true},
    {"纸张尺寸不符", NEEDED, true},
    {"3068WrongJBIGFormat;", OTHER, true},
    {"数据解码错误", OTHER, true},
    {"打印机内有纸", JAM, true},
    {"预热错误", OTHER, true},
    {"机器过热", OTHER, true},
    {"墨盒错误", SUPPLY_EMPTY, true},
    {"手动进纸盘有纸", OTHER, true},
    {"手动进纸失败", JAM, true},
    {"无纸", EMPTY, true},
    {"手动进纸盘无纸", EMPTY, true},
    {"纸盒1无纸", EMPTY, true},
    {"纸盒2无纸", EMPTY, true},
    {"纸盒3无纸", EMPTY, true},
    {"纸盒1搓纸失败", JAM, true},
    {"纸盒2搓纸失败", JAM, true},
    {"纸盒3搓纸失败", JAM, true},
    {"LSU-Black-Error-002", OTHER, true},
    {"LSU-Black-Error-001", OTHER, true},
    {"4000FlashError", OTHER, true},
    {"TestMode-error", OTHER, true},
    {"激光单元错误！", OTHER, true},
    {"状态确认错误", OTHER, true},
    {"非列表中设备", OTHER, true},
    {"搜索中…………", NONE, false},
    {"打印从另一台计算机发送的数据时出现错误", OTHER, true},
    {"打印从另一个端口发送的数据时出现错误", OTHER, true},
    {"通讯错误", OFFLINE, true},
    {"VORN未知错误", OTHER, true},
    // Warnings.
    {"黑色墨粉不足", TONER_LOW, false},
    {"无红色硒鼓", SUPPLY_EMPTY, false},
    {"黑色硒鼓不匹配", OTHER, false},
    {"省电模式", NONE, false},
    {"无黑色硒鼓", TONER_EMPTY, false},
    {"红色硒鼓不匹配", OTHER, false},
    {"红色墨粉不足", SUPPLY_LOW, false},
    {"纸盒1未到位", TRAY, false},
    {"纸盒2未到位", TRAY, false},
    {"纸盒3未到位", TRAY, false},
    {"反向托盘未到位", TRAY, false},
    // The fingerprint messages (codes 6000 to 6245) are prompts and results of
    // the fingerprint release, shown as messages only: no row, no reason.
};

// The replies of a printer that works normally.
constexpr const char* kNormalTexts[] = {"打印机就绪", "打印中…………", "锁定打印"};

}  // namespace

const ConditionRow* conditionRow(const std::string& text) {
  for (const ConditionRow& row : kRows) {
    if (text == row.text) return &row;
  }
  return nullptr;
}

pappl_preason_t managedReasons() {
  pappl_preason_t all = NONE;
  for (const ConditionRow& row : kRows) all |= row.reason;
  return all;
}

bool isNormalStateText(const std::string& text) {
  for (const char* normal : kNormalTexts) {
    if (text == normal) return true;
  }
  return false;
}

pappl_preason_t PrinterConditions::reasons() const {
  pappl_preason_t result = NONE;
  for (const std::string& text : holding_) {
    const ConditionRow* row = conditionRow(text);
    if (row != nullptr) result |= row->reason;
  }
  return result;
}

bool PrinterConditions::apply(const StatusLine& line) {
  const pappl_preason_t before = reasons();
  switch (line.kind) {
    case StatusLine::Kind::StateAdd:
    case StatusLine::Kind::Warning:
      if (conditionRow(line.text) != nullptr) holding_.insert(line.text);
      break;
    case StatusLine::Kind::StateRemove:
      holding_.erase(line.text);
      break;
    case StatusLine::Kind::Info:
      if (isNormalStateText(line.text)) {
        for (auto it = holding_.begin(); it != holding_.end();) {
          const ConditionRow* row = conditionRow(*it);
          it = (row != nullptr && row->error) ? holding_.erase(it) : std::next(it);
        }
      }
      break;
    default:
      break;
  }
  return reasons() != before;
}

bool PrinterConditions::clear() {
  const bool had = reasons() != NONE;
  holding_.clear();
  return had;
}
