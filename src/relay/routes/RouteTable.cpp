/*
 * Builds the relay's route table, one `Route` for each path and method set, binding each to a
 * member of one endpoint family. The router scans these entries in order. It answers a request
 * with the first entry whose pattern and methods fit. For the Allow list, preflights and the tuner
 * check, it joins every entry that matches the path.
 */
#include "relay/routes/RouteTable.h"

std::vector<Route> relayRoutes(Endpoints e) {
    using enum AccessLevel;
    using enum Exposure;
    using Request = const RelayRequest&;
    using Who = const Caller&;
    using Reply = RelayReply;
    // These texts are copied into each change entry that names them. The router passes them to the
    // access decision so that a refusal can say what was refused.
    const std::string recordingChange = "recordings are started and stopped";
    const std::string ruleChange = "watch rules are changed";
    // A new page is one line here and its handler in its family.
    return {
        // pattern, methods, access, exposure, handler[, tuner face][, what a change is]
        {"/dl/yy1.php", kGet, Viewer, AnyOrigin,
         [&r = e.rooms](Request q, Who c, Reply a) { r.redirect(q, c, std::move(a)); }},
        {"/live/*", kGet, Viewer, AnyOrigin,
         [&r = e.rooms](Request q, Who c, Reply a) { r.live(q, c, std::move(a)); }},
        {"/playlist.m3u", kGet, Viewer, AnyOrigin,
         [&l = e.lists](Request q, Who c, Reply a) { l.playlist(q, c, std::move(a)); }},
        {"/epg.xml", kGet, Viewer, AnyOrigin,
         [&l = e.lists](Request q, Who c, Reply a) { l.guide(q, c, std::move(a)); }},
        {"/", kGet, Viewer, OwnPages,
         [&p = e.pages](Request q, Who c, Reply a) { p.roomBrowser(q, c, std::move(a)); }},
        {"/watch/*", kGet, Viewer, OwnPages,
         [&p = e.pages](Request q, Who c, Reply a) { p.watchPage(q, c, std::move(a)); }},
        {"/web/*", kGet, Public, AnyOrigin,
         [&p = e.pages](Request q, Who, Reply a) { p.webFile(q, std::move(a)); }},
        {"/login", kGet, Public, OwnNames,
         [&l = e.login](Request, Who, Reply a) { l.form(std::move(a)); }},
        {"/login", kPost, Public, OwnNames,
         [&l = e.login](Request q, Who, Reply a) { l.logIn(q, std::move(a)); }},
        {"/status.json", kGet, Viewer, OwnNames,
         [&s = e.status](Request, Who, Reply a) { s.status(std::move(a)); }},
        {"/healthz", kGet, Anyone, AnyOrigin,
         [](Request, Who, Reply a) { a(textAnswer(200, "ok")); }},
        {"/record/*", kPost, Changer, OwnNames,
         [&r = e.recordings](Request q, Who, Reply a) { r.start(q, std::move(a)); }, false,
         recordingChange},
        {"/record/*", kDelete, Changer, OwnNames,
         [&r = e.recordings](Request q, Who, Reply a) { r.stop(q, std::move(a)); }, false,
         recordingChange},
        {"/recordings", kGet, Viewer, OwnNames,
         [&p = e.pages](Request, Who, Reply a) { p.staticPage("recordings.html", std::move(a)); }},
        {"/recordings.json", kGet, Viewer, OwnNames,
         [&r = e.recordings](Request, Who c, Reply a) { r.list(c, std::move(a)); }},
        {"/recordings/*", kGet, Viewer, OwnNames,
         [&r = e.recordings](Request q, Who c, Reply a) { r.file(q, c, std::move(a)); }},
        {"/watch-rules", kGet, Viewer, OwnNames,
         [&w = e.watch](Request, Who, Reply a) { w.page(std::move(a)); }},
        {"/watch-rules", kPost, Changer, OwnNames,
         [&w = e.watch](Request q, Who, Reply a) { w.add(q, std::move(a)); }, false, ruleChange},
        {"/watch-rules.json", kGet, Viewer, OwnNames,
         [&w = e.watch](Request, Who c, Reply a) { w.rules(c, std::move(a)); }},
        {"/watch-rules/test", kPost, Changer, OwnNames,
         [&w = e.watch](Request, Who, Reply a) { w.test(std::move(a)); }, false, ruleChange},
        {"/watch-rules/*", kDelete, Changer, OwnNames,
         [&w = e.watch](Request q, Who, Reply a) { w.remove(q, std::move(a)); }, false, ruleChange},
        {"/events.json", kGet, Viewer, OwnNames,
         [&w = e.watch](Request, Who, Reply a) { w.events(std::move(a)); }},
        {"/discover.json", kGet, Viewer, AnyOrigin,
         [&t = e.tuner](Request q, Who c, Reply a) { t.discover(q, c, std::move(a)); }, true},
        {"/lineup.json", kGet, Viewer, AnyOrigin,
         [&t = e.tuner](Request q, Who c, Reply a) { t.lineup(q, c, std::move(a)); }, true},
        {"/lineup_status.json", kGet, Viewer, AnyOrigin,
         [&t = e.tuner](Request, Who, Reply a) { t.lineupStatus(std::move(a)); }, true},
        {"/lineup.post", kGet | kPost, Viewer, AnyOrigin,
         [&t = e.tuner](Request, Who, Reply a) { t.lineupPost(std::move(a)); }, true},
        {"/device.xml", kGet, Viewer, AnyOrigin,
         [&t = e.tuner](Request q, Who c, Reply a) { t.device(q, c, std::move(a)); }, true},
        {"/capability", kGet, Viewer, AnyOrigin,
         [&t = e.tuner](Request q, Who c, Reply a) { t.device(q, c, std::move(a)); }, true},
        {"/auto/v*", kGet, Viewer, AnyOrigin,
         [&t = e.tuner](Request q, Who c, Reply a) { t.channel(q, c, std::move(a)); }, true},
        {"/ts/*", kGet, Viewer, AnyOrigin,
         [&t = e.tuner](Request q, Who c, Reply a) { t.channel(q, c, std::move(a)); }, true},
    };
}
