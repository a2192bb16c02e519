#pragma once

#include "stats/controlchart.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace rtu::stats {

// The language of the HTML report: the station's (Chinese) unless English is asked for.
enum class ReportLanguage { Chinese, English };

// The report's words in one language (UTF-8).
struct ReportWords {
    const char* htmlLang;
    const char* title;
    const char* source; // the heading's labels, with their colon
    const char* window;
    const char* limits;
    const char* figures;
    const char* figureHeads[15]; // CHANNEL .. RULES, as the text table's columns
    const char* legend;          // what the colours of Cpk and Ppk mean
    const char* marginal;        // "marginal %1 %": %1 the percentage
    const char* rulePoints;      // "rule %1 at %2"
    const char* histogramCaption;
    const char* chartCaption; // %1: the baseline's points
    const char* pareto;
    const char* noFailures;
    const char* cumulative; // after the share: "(40.0 % cumulative)"
    const char* yield;
    const char* noModules;
    const char* noJudged;
    const char* judged;           // %1 modules, %2 failed, %3 from, %4 to
    const char* wholePopulation;  // after it
    const char* markedByFailures; // %1 channel, %2 readings beyond the limits, %3 their share
    const char* rulesHead;        // before the rules' list
    const char* rules[4];         // rules 1 to 4
};

const ReportWords& WordsOf(ReportLanguage language);

// "%1 ... %2" with the arguments in order (the words' own placeholders).
std::string Filled(std::string_view pattern, std::initializer_list<std::string> arguments);

// A step's name as the report in `language` says it ("read 1 AIN1", "第1次读取 AIN1").
std::string StepName(const std::string& step, ReportLanguage language);

} // namespace rtu::stats
