/*
 * Makes and replaces the engine that holds the JSON variable. createEngine defines the variable
 * and two helper globals, then marks the engine pristine. parse swaps in a new engine only when
 * the current one has been used since then.
 */
#include "objects/ScriptJson.h"
#include "objects/ScriptTemplates.h"

#include <charconv>
#include <cmath>

ScriptJson::ScriptJson() { createEngine(); }

ScriptJson ScriptJson::withoutEngine() { return ScriptJson(NoEngine{}); }

void ScriptJson::createEngine() {
    engine_ = ScriptEngine::create();
    if (!engine_) return;
    engine_->evalTruth("var " + variableName_ +
                       " = {}, str_Code = String.fromCharCode(9216), str_reg = new "
                       "RegExp(str_Code, 'g')");
    engine_->markPristine();
}

bool ScriptJson::parse(std::string_view json) {
    // Each parse starts in a fresh engine; one made and never used since counts as fresh,
    // so that an object made ahead of its first parse need not be made twice.
    if (engine_ && !engine_->pristine()) {
        engine_.reset();
        createEngine();
    }
    if (!engine_) return false;
    // Cleared first so that text that fails to evaluate leaves null, which the check below reports
    // as false.
    engine_->evalTruth("var " + variableName_ + " = null");
    GbkText code = "var " + variableName_ + " = eval(";
    code += json;
    code += ')';
    engine_->addCode(code);
    return engine_->evalTruth(variableName_ + " != null");
}

bool ScriptJson::reset() { return evalTruth(variableName_ + " = {}"); }

GbkText ScriptJson::toJson() const {
    return evalText("JSON.stringify(" + variableName_ + ")" + GbkText(kPlaceholdersBack));
}

bool ScriptJson::evalTruth(std::string_view script) const {
    return engine_ ? engine_->evalTruth(script) : false;
}

GbkText ScriptJson::evalText(std::string_view script) const {
    return engine_ ? engine_->evalText(script) : GbkText();
}

double ScriptJson::evalNumber(std::string_view script) const {
    return engine_ ? engine_->evalNumber(script) : 0;
}

ScriptJson ScriptJson::parsedCopyOf(const GbkText& json) const {
    // The copy gets its own fresh engine from the constructor, and parse uses that engine without
    // replacing it. A failed parse is not reported, so the copy's variable is then null.
    ScriptJson copy;
    copy.parse(json);
    return copy;
}
