#include "service/LiveSourceResolver.h"

#include "http/HttpRequest.h"
#include "objects/HeaderList.h"
#include "service/JsonStringContent.h"
#include "text/Charset.h"
#include "text/TextCutting.h"

namespace {

constexpr std::string_view kBrowserAgent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:46.0) Gecko/20100101 Firefox/46.0";

}  // namespace

GbkText liveSourceRequestUrl(std::string_view roomNumber, const ServiceEndpoints& endpoints) {
    GbkText url = "http://";
    url += endpoints.hlsHost;
    url += "/hls/new/get/";
    url += roomNumber;
    url += '/';
    url += roomNumber;
    url += "/1200?source=wapyy&callback=jsonp3";
    return url;
}

GbkText resolveLiveSource(std::string_view roomNumber, const ServiceEndpoints& endpoints) {
    return fetchLiveSource(roomNumber, endpoints).address;
}

LiveSource fetchLiveSource(std::string_view roomNumber, const ServiceEndpoints& endpoints,
                           long long maxBodyBytes) {
    HeaderList headers;
    headers.add("User-Agent", kBrowserAgent);
    HttpRequestArgs request;
    request.url = liveSourceRequestUrl(roomNumber, endpoints);
    request.method = static_cast<int>(HttpMethod::Get);
    request.headers = headers.toHeaderText();
    request.maxBodyBytes = maxBodyBytes;
    // The answer is held at most twice at once: the body until it is converted, then the text.
    GbkText answer;
    {
        const ByteBuffer body = httpRequest(request);
        answer = std::move(convertCharset(body).bytes());
    }
    answer.resize(beforeNul(answer).size());
    // The service writes the address as JSON string content ("http:\/\/..."), which no
    // player can open as it stands.
    return {decodeJsonStringContent(textBetween(answer, "hls\":\"", "\",")), request.outcome};
}
