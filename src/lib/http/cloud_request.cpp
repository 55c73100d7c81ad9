/*
 * Builds and runs plain HTTP request records. A request is a copyable record whose fields the
 * caller fills in, and this code turns it into a URL, a method verb and header text. A result
 * copies the request when it is submitted and adds the answer, the callbacks and, for asynchronous
 * use, a task. The task runs its body once on its own thread. Cancelling is only a flag that the
 * transfer checks through CheckTaskStatus. A result must not lose its fields while that thread
 * still runs, so clearing or destroying it first joins the task.
 */
#include "lib/http/cloud_request.h"

namespace orv {

const QString TORVZYNDashCloudBaseRequest::DefaultAgent =
    QStringLiteral("Mozilla/5.001 (windows; U; NT4.0; en-US; rv:1.0) Gecko/25250101");

void TORVZYNDashCloudBaseRequest::Clear() {
  // The agent is saved before the reset and put back after, because assigning a default-built
  // record would also put the default agent back.
  const QString agent = FAgent;
  *this = TORVZYNDashCloudBaseRequest();
  FAgent = agent;
}

void TORVZYNDashCloudBaseRequest::ClearHeaders() { FHeaders.clear(); }

TORVZYNDashCloudBaseRequestHeader& TORVZYNDashCloudBaseRequest::AddHeader(const QString& AName, const QString& AValue) {
  FHeaders.push_back({AName, AValue});
  return FHeaders.back();
}

QString TORVZYNDashCloudBaseRequest::GetURL() const {
  QString url = FHost;
  if (FPort > 0) url += QLatin1Char(':') + QString::number(FPort);
  return url + GetQueryPath();
}

QString TORVZYNDashCloudBaseRequest::GetServer() const {
  const qsizetype scheme = FHost.indexOf(QLatin1String("://"));
  return scheme < 0 ? FHost : FHost.mid(scheme + 3);
}

int TORVZYNDashCloudBaseRequest::GetPort() const {
  if (FPort != 0) return FPort;
  // The test looks for "https" anywhere in the host text, in any case, not only in the scheme.
  return FHost.contains(QLatin1String("HTTPS"), Qt::CaseInsensitive) ? 443 : 80;
}

QString TORVZYNDashCloudBaseRequest::GetQueryPath() const {
  return FQuery.isEmpty() ? FPath : FPath + QLatin1Char('?') + FQuery;
}

QString TORVZYNDashCloudBaseRequest::GetMethodString() const {
  switch (FMethod) {
    case rmGET: return QStringLiteral("GET");
    case rmPOST:
    case rmPOSTMULTIPART:
    case rmPOSTMULTIPARTRELATED: return QStringLiteral("POST");
    case rmDELETE: return QStringLiteral("DELETE");
    case rmPATCH: return QStringLiteral("PATCH");
    case rmPUT:
    case rmPUTMULTIPART:
    case rmPUTMULTIPARTRELATED:
    case rmUPDATE: return QStringLiteral("PUT");
  }
  // This line is reached only for a value outside the enumerators.
  return QStringLiteral("GET");
}

QString TORVZYNDashCloudBaseRequest::GenerateHeaders() const {
  QString text;
  for (const auto& header : FHeaders)
    text += header.FName + QStringLiteral(": ") + header.FValue + QStringLiteral("\r\n");
  return text;
}

bool TORVZYNDashCloudBaseRequest::IsMultipart() const {
  return FMethod == rmPOSTMULTIPART || FMethod == rmPOSTMULTIPARTRELATED || FMethod == rmPUTMULTIPART ||
         FMethod == rmPUTMULTIPARTRELATED;
}

bool TORVZYNDashCloudBaseRequest::SendsUpload() const {
  const QString method = GetMethodString();
  // The test uses the verb, so rmUPDATE counts as PUT here and sends a body, while GET and DELETE
  // do not.
  return method == QLatin1String("POST") || method == QLatin1String("PUT") || method == QLatin1String("PATCH");
}

TORVZYNDashCloudTask::~TORVZYNDashCloudTask() {
  if (FThread.joinable()) FThread.join();
}

void TORVZYNDashCloudTask::Start() {
  TStatus expected = TStatus::Created;
  // Only a task that is still Created starts. A second Start, or a Start after Cancel, does
  // nothing.
  if (!FStatus.compare_exchange_strong(expected, TStatus::Running)) return;
  FThread = std::thread([this] {
    FBody();
    TStatus running = TStatus::Running;
    // This step marks the task Completed only if no Cancel changed the status while the body ran.
    FStatus.compare_exchange_strong(running, TStatus::Completed);
  });
}

void TORVZYNDashCloudTask::Cancel() {
  for (TStatus from : {TStatus::Created, TStatus::Running}) {
    // Completed and Cancelled tasks keep their status.
    if (FStatus.compare_exchange_strong(from, TStatus::Cancelled)) return;
  }
}

TORVZYNDashCloudBaseRequestResult::~TORVZYNDashCloudBaseRequestResult() {
  // The task's thread works on this object: it ends before the fields go.
  FIsDestroying = true;
  // The flag set above makes CheckTaskStatus false for the transfer. Resetting the task then joins
  // its thread.
  Cancel();
  FTask.reset();
}

void TORVZYNDashCloudBaseRequestResult::Clear() {
  // The task is reset first, so its thread has ended before the fields below are cleared. The
  // On-hooks and FAsync are not reset.
  FTask.reset();
  TORVZYNDashCloudBaseRequest::Clear();
  FResponseHeaders.clear();
  FMessage.clear();
  FResultString.clear();
  FCallBackResult = nullptr;
  FCallBackProgress = nullptr;
  FResponseCode = 0;
  FProgress = 0;
  FRunning = false;
  FResultStream.clear();
  FSuccess = false;
  FTotalBytes = 0;
  FBytesReceived = 0;
  FDone = false;
  FFailure.clear();
  FCancelRequested = false;
}

void TORVZYNDashCloudBaseRequestResult::Cancel() {
  FCancelRequested = true;
  if (FTask) FTask->Cancel();
}

void TORVZYNDashCloudBaseRequestResult::Log(const QString& AMessage) {
  // With no log hook, only the latest line is kept, in FMessage.
  if (FOnLog)
    FOnLog(*this, AMessage);
  else
    FMessage = AMessage;
}

bool TORVZYNDashCloudBaseRequestResult::CheckTaskStatus() const { return !FCancelRequested && !FIsDestroying; }

bool TORVZYNDashCloudBaseRequestResult::Cancelled() const { return FCancelRequested; }

QString TORVZYNDashCloudBaseRequestResult::GetResponseHeader(const QString& AName) const {
  for (const auto& header : FResponseHeaders)
    if (header.FName.compare(AName, Qt::CaseInsensitive) == 0) return header.FValue;
  // An absent header and a header with an empty value both give an empty string.
  return {};
}

}  // namespace orv
