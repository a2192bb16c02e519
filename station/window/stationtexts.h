#pragma once

// The station's own texts (UTF-8). The operator reads Chinese, like the test window; the
// verdict words PASS and FAIL stay as the records and ktw5093-check write them.
namespace rtu::station::texts {

inline constexpr const char* kTitle = "KTW5093 生产测试站";
inline constexpr const char* kPlanGroup = "测试方案与串口";
inline constexpr const char* kPlan = "测试方案";
inline constexpr const char* kNoPlan = "（未选择）";
inline constexpr const char* kChoosePlan = "选择方案…";
inline constexpr const char* kPlanFilter = "测试方案 (*.toml);;所有文件 (*)";
inline constexpr const char* kPort = "串口";
inline constexpr const char* kBaud = "波特率";
inline constexpr const char* kFormat = "数据格式";
inline constexpr const char* kAddress = "子站地址";
inline constexpr const char* kOperator = "操作员";
inline constexpr const char* kOperatorMissing = "请先扫描工牌（操作员）";
inline constexpr const char* kSerialRefused = "序列号格式不符";
inline constexpr const char* kOperatorRefused = "操作员工号格式不符";
inline constexpr const char* kSerial = "序列号";
inline constexpr const char* kStart = "开始测试";
inline constexpr const char* kStop = "停止";

inline constexpr const char* kReady = "请扫描序列号";
inline constexpr const char* kRunning = "测试中";
inline constexpr const char* kPass = "PASS";
inline constexpr const char* kFailPrefix = "FAIL: ";
inline constexpr const char* kStopped = "已停止";
inline constexpr const char* kStoppedDetail = "测试被停止，模块未判定，请重新测试";
inline constexpr const char* kLineFault = "线路故障";
inline constexpr const char* kLineFaultHint = "检查串口和接线后按“开始测试”重试";
inline constexpr const char* kNoAnswer = "模块无应答（检查串口、波特率、数据格式、子站地址和接线）";
inline constexpr const char* kLineSettings = "串口设置有误";
inline constexpr const char* kPlanMissing = "请先选择测试方案";
inline constexpr const char* kPlanError = "测试方案有误";
inline constexpr const char* kRecordsFault = "结果无法保存";
inline constexpr const char* kPortMissing = "串口不可用";
inline constexpr const char* kBannerSerial = "序列号 %1";
inline constexpr const char* kSerialMissing = "请先扫描或输入序列号";
inline constexpr const char* kRelaysNotRestored = "继电器未能恢复初始状态，请检查模块！";
inline constexpr const char* kRelayMayBeOn = "DO%1 可能仍为开";
inline constexpr const char* kRelayMayBeOff = "DO%1 可能仍为关";
inline constexpr const char* kPhase = "正在：";
inline constexpr const char* kExpected = "期望 ";
inline constexpr const char* kMeasured = "，实测 ";
inline constexpr const char* kKeptIn = "结果已保存：";
inline constexpr const char* kRepair = "送修";
// The 送修 row: %1 the plan's max_attempts / the serial's failed tests
inline constexpr const char* kRepairExpected = "少于 %1 次不合格（max_attempts）";
inline constexpr const char* kRepairMeasured = "已不合格 %1 次：送修";
// %1 serial, %2 its failed tests, %3 the plan's max_attempts
inline constexpr const char* kRepairDetail =
    "序列号 %1 已测试不合格 %2 次，达到测试方案的上限（max_attempts = %3）：请送修，不再测试";
// %1 retries, %2 requests
inline constexpr const char* kRunRetries = "本次重试 %1 次（共 %2 次请求）";
// %1 the modules counted, %2 their rate, %3 the plan's retry_warning
inline constexpr const char* kLineWarning =
    "线路质量警告：最近 %1 个模块的重试率为 %2，超过测试方案的 %3（请检查夹具触点和线缆）";
inline constexpr const char* kResultsRead = "已从结果文件读入今日记录 %1 条";
// %1 line, %2 the file
inline constexpr const char* kTornLine =
    "结果文件第 %1 行没有行尾，也不是一条完整的记录，未计入；写下一条记录时移至 %2";

// A station of several test sockets. %1 the socket's name, %2 its port
inline constexpr const char* kSocketTitle = "测试座 %1（%2）";
inline constexpr const char* kStopAll = "全部停止";
inline constexpr const char* kAllBusy = "所有测试座都在测试中，扫描未被接收";
inline constexpr const char* kStoppingAll = "正在停止全部测试座，等待继电器复位…";
inline constexpr const char* kFullView = "详细…";
inline constexpr const char* kFullViewTitle = "测试座 %1 的测试步骤";
// %1 the time, %2 the serial, %3 the verdict
inline constexpr const char* kLastVerdict = "上次：%1  %2  %3";
inline constexpr const char* kSerialBusy = "序列号正在测试";
// %1 the serial, %2 the socket testing it
inline constexpr const char* kSerialBusyDetail =
    "序列号 %1 正在测试座 %2 中测试，同一模块不能同时测两次";
// In the recent list: %1 the socket
inline constexpr const char* kRecentSocket = "[%1]";

inline constexpr const char* kRepeatTitle = "重复的序列号";
inline constexpr const char* kRepeatQuestion = "序列号 %1 刚刚测试过。是否再测一次？";

inline constexpr const char* kStep = "步骤";
inline constexpr const char* kExpectedColumn = "期望值";
inline constexpr const char* kMeasuredColumn = "测量值";
inline constexpr const char* kResponseColumn = "响应时间";
inline constexpr const char* kResultColumn = "结果";

inline constexpr const char* kToday = "今日统计";
inline constexpr const char* kTested = "已测";
inline constexpr const char* kPassed = "合格";
inline constexpr const char* kFailed = "不合格";
inline constexpr const char* kFirstPassYield = "直通率";
inline constexpr const char* kYield = "最终良率";
inline constexpr const char* kRecent = "最近结果";

// The statistics page and the drift warning: a warning for the line, never a verdict.
inline constexpr const char* kTestTab = "测试";
inline constexpr const char* kStatsTab = "统计";
// %1 the judged modules in the window, %2 of them failed
inline constexpr const char* kStatsHeading = "最近 %1 个已判定模块（失败 %2 个）";
// The choice of socket on the page: all of them, or one
inline constexpr const char* kStatsSocket = "测试座：";
inline constexpr const char* kStatsAllSockets = "全部";
inline constexpr const char* kFigureColumns[] = {
    "通道", "数量", "均值", "s", "最小", "最大", "Cp", "Cpk", "Pp", "Ppk", "不合格", "边缘比例"};
// A channel marked by its failures, whatever its Cpk and Ppk: %1 the channel, %2 the readings
// beyond the limits, %3 their share
inline constexpr const char* kMarkedByFailures =
    "%1：窗口内有 %2 个读数超出限值（%3），不算有能力（Cpk 用相邻读数的移动极差，看不出漂移）";
inline constexpr const char* kParetoColumns[] = {"失败步骤", "次数", "累计"};
inline constexpr const char* kYieldColumns[] = {"小时", "测试", "一次通过", "一次通过率"};
inline constexpr const char* kChartTitle = "%1 控制图";
inline constexpr const char* kHistogramTitle = "%1 直方图";
// The rules 1 to 4 of the control chart, after the channel: "AIN1：连续 9 个点在均值同一侧（漂移）"
inline constexpr const char* kRuleBeyondLimits = "超出3σ控制限";
inline constexpr const char* kRuleOneSide = "连续 9 个点在均值同一侧（漂移）";
inline constexpr const char* kRuleTrend = "连续 6 个点持续上升或下降";
inline constexpr const char* kRuleAlternating = "连续 14 个点交替上下";
// Before a drift warning's channel at a station of several sockets: %1 the socket
inline constexpr const char* kDriftSocket = "测试座 %1 ";
// The PASS of a module read within a marginal band: "PASS（边缘：AIN1 12.095 V）"
inline constexpr const char* kPassMarginal = "PASS（边缘：%1）";

} // namespace rtu::station::texts
