/*
 * Serves the watch rules over HTTP. Every handler first checks through kept() that a WatchService
 * was given, and answers 404 when none was. The page, events and rules handlers read the service's
 * current state. add and remove check the request, hand it to the rule store, and map the store's
 * Change result to a status code, with the store's reason as the body.
 */
#include "relay/endpoints/WatchEndpoints.h"

#include "relay/endpoints/EndpointAnswers.h"
#include "text/PercentEncoding.h"

bool WatchEndpoints::kept(const RelayReply& reply) const {
    if (watch_ != nullptr) return true;
    reply(textAnswer(404, "this relay keeps no watch rules (it needs a --state-dir)"));
    return false;
}

void WatchEndpoints::page(RelayReply reply) const {
    if (!kept(reply)) return;
    if (std::optional<std::string> html = readPage(web_, "watch-rules.html", reply))
        reply(pageAnswer(std::move(*html)));
}

void WatchEndpoints::events(RelayReply reply) const {
    if (!kept(reply)) return;
    RelayResponse response;
    response.contentType = "application/json";
    // The events' JSON text is sent as it is, followed by a newline, and marked no-store.
    response.body = watch_->events().json() + "\n";
    response.cacheControl = "no-store";
    reply(std::move(response));
}

void WatchEndpoints::rules(const Caller& caller, RelayReply reply) const {
    if (!kept(reply)) return;
    nlohmann::ordered_json rules = watchRulesObject(watch_->rules().rules());
    rules["problems"] = watch_->rules().problems();
    rules["status"] = watch_->status();
    // mayChange and login come from the caller, not the store, so the same rules answer
    // differently for different callers.
    rules["mayChange"] = caller.mayChange;
    rules["login"] = caller.offerLogin;
    reply(jsonAnswer(rules));
}

void WatchEndpoints::test(RelayReply reply) {
    if (!kept(reply)) return;
    // Answered with 202 and the id that sendTest returns.
    reply(jsonAnswer({{"id", watch_->sendTest()}}, 202));
}

void WatchEndpoints::add(const RelayRequest& request, RelayReply reply) {
    if (!kept(reply)) return;
    // JSON only: a form of another site cannot send it without the browser asking first.
    if (request.contentType.rfind("application/json", 0) != 0) {
        reply(textAnswer(415, "a rule is sent as application/json"));
        return;
    }
    // Parsed without exceptions: malformed JSON yields a discarded value, which is not an object
    // and so gets the 400 below.
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object()) {
        reply(textAnswer(400, "a rule is a JSON object"));
        return;
    }
    // A missing or non-string field reads as an empty string, leaving makeWatchRule to judge it.
    const auto text = [&](const char* key) {
        const auto found = body.find(key);
        return found != body.end() && found->is_string() ? found->get<std::string>() : "";
    };
    std::vector<std::string> rooms;
    if (const auto found = body.find("rooms"); found != body.end() && found->is_array()) {
        for (const auto& room : *found)
            rooms.push_back(room.is_string() ? room.get<std::string>() : "?");
    }
    std::string why;
    std::optional<WatchRule> rule = makeWatchRule(text("name"), std::move(rooms), text("pages"),
                                                  text("title"), text("action"), why);
    if (!rule) {
        reply(textAnswer(400, why));
        return;
    }
    // Checked only once the rule itself is valid, so an invalid rule reports its own problem
    // first.
    if (rule->records() && !recording_) {
        reply(textAnswer(400, "this relay does not record (start it with --record-dir DIR)"));
        return;
    }
    // The name is copied before the rule is moved into the store, for the 201 answer.
    const std::string name = rule->name;
    const WatchRuleStore::Change change = watch_->rules().add(std::move(*rule), why);
    if (change != WatchRuleStore::Change::Done) {
        // NotWritten becomes 500, and any other refusal becomes 409.
        reply(textAnswer(change == WatchRuleStore::Change::NotWritten ? 500 : 409, why));
        return;
    }
    reply(jsonAnswer({{"name", name}, {"added", true}}, 201));
}

void WatchEndpoints::remove(const RelayRequest& request, RelayReply reply) {
    if (!kept(reply)) return;
    // Everything after the first 13 characters of the path is taken as the rule's name,
    // percent-decoded.
    const std::string name = percentDecoded(request.path().substr(13), false);
    std::string why;
    const WatchRuleStore::Change change = watch_->rules().remove(name, why);
    if (change != WatchRuleStore::Change::Done) {
        // NoSuchRule becomes 404, NotWritten becomes 500, and anything else becomes 409.
        reply(textAnswer(change == WatchRuleStore::Change::NoSuchRule   ? 404
                         : change == WatchRuleStore::Change::NotWritten ? 500
                                                                        : 409,
                         why));
        return;
    }
    reply(jsonAnswer({{"name", name}, {"removed", true}}));
}
