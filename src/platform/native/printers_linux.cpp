// Printers on Linux: CUPS through libcups. The kiosk talks to whichever scheduler libcups is
// configured for (CUPS_SERVER, client.conf, else the local one), lists its destinations and
// submits raw jobs, so the bytes reach the printer exactly as the kiosk built them.
#include "native.h"

#include <cups/cups.h>

#include <algorithm>
#include <memory>

namespace kelvo::native {

namespace {

// A scheduler that does not accept the connection within this time counts as unreachable.
constexpr int kConnectTimeoutMs = 5000;
// Longest wait for one answer or one write on an open connection before the call gives up.
constexpr double kIoTimeoutSeconds = 10.0;

struct HttpCloser
{
    void operator()(http_t *http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpCloser>;

struct DestsFree
{
    int count = 0;
    void operator()(cups_dest_t *dests) const { cupsFreeDests(count, dests); }
};

int giveUpOnTimeout(http_t *, void *)
{
    return 0; // 0: stop waiting, the call fails
}

std::string lastCupsError(const std::string &what)
{
    const char *text = cupsLastErrorString();
    return what + ": " + (text && *text ? text : "unknown CUPS error");
}

Connection connectToScheduler(Status &status)
{
    const char *server = cupsServer();
    Connection http(httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                 kConnectTimeoutMs, nullptr));
    if (!http) {
        status = Status{false, std::string("cannot reach the CUPS scheduler at ") + (server ? server : "")};
        return http;
    }
    httpSetTimeout(http.get(), kIoTimeoutSeconds, giveUpOnTimeout, nullptr);
    status = Status{true, {}};
    return http;
}

// The scheduler's destinations (instances left out: they are option sets of the same queue).
Status destinations(http_t *http, std::vector<std::string> &names, std::string *defaultName)
{
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(http, &dests);
    std::unique_ptr<cups_dest_t, DestsFree> guard(dests, DestsFree{count});
    // No destinations at all is an empty answer, not a failure; a count of 0 with any other
    // error status means the scheduler could not be asked.
    if (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE
        && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
        return Status{false, lastCupsError("cannot list the printers")};
    for (int i = 0; i < count; ++i) {
        if (dests[i].instance)
            continue;
        names.emplace_back(dests[i].name);
        if (defaultName && dests[i].is_default)
            *defaultName = dests[i].name;
    }
    return Status{true, {}};
}

} // namespace

Status listPrinters(std::vector<std::string> &names)
{
    names.clear();
    Status status;
    const Connection http = connectToScheduler(status);
    if (!http)
        return status;
    return destinations(http.get(), names, nullptr);
}

Status printRaw(const std::string &printerName, const Bytes &data, const std::string &documentName)
{
    Status status;
    const Connection http = connectToScheduler(status);
    if (!http)
        return status;

    std::string name = printerName;
    if (name.empty()) {
        std::vector<std::string> names;
        std::string defaultName;
        status = destinations(http.get(), names, &defaultName);
        if (!status.ok)
            return status;
        if (!defaultName.empty())
            name = defaultName;
        else if (names.size() == 1)
            name = names.front();
        else if (names.empty())
            return Status{false, "no printer is installed"};
        else
            return Status{false, "no default printer is set"};
    }

    const int job = cupsCreateJob(http.get(), name.c_str(), documentName.c_str(), 0, nullptr);
    if (job == 0)
        return Status{false, lastCupsError("the printer \"" + name + "\" did not accept the job")};

    auto abandon = [&](const std::string &what) {
        const Status failed{false, lastCupsError(what)};
        cupsCancelJob2(http.get(), name.c_str(), job, 0);
        return failed;
    };
    if (cupsStartDocument(http.get(), name.c_str(), job, documentName.c_str(), CUPS_FORMAT_RAW, 1)
        != HTTP_STATUS_CONTINUE)
        return abandon("cannot start the print job");
    if (!data.empty()
        && cupsWriteRequestData(http.get(), reinterpret_cast<const char *>(data.data()), data.size())
               != HTTP_STATUS_CONTINUE)
        return abandon("cannot send the print job");
    if (cupsFinishDocument(http.get(), name.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        return abandon("the print job was not accepted");
    return Status{true, {}};
}

} // namespace kelvo::native
