// Prints the loaded runtime's release and the API version the headers ask for, having turned
// the runtime's telemetry off as the synthesis helper does: before the first environment.
// Fails when the library cannot give that API (headers newer than the library) or cannot
// start an environment.
#include <cstdio>
#include <cstdlib>
#include <onnxruntime_c_api.h>

int main() {
    setenv("ORT_DISABLE_TELEMETRY", "1", 1);
    const OrtApiBase* base = OrtGetApiBase();
    const OrtApi* api = base->GetApi(ORT_API_VERSION);
    if (api == nullptr) {
        std::fprintf(stderr, "ONNX Runtime %s does not provide API %d\n", base->GetVersionString(),
                     ORT_API_VERSION);
        return 1;
    }
    OrtEnv* env = nullptr;
    if (OrtStatus* status = api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "fayin", &env)) {
        std::fprintf(stderr, "CreateEnv: %s\n", api->GetErrorMessage(status));
        api->ReleaseStatus(status);
        return 1;
    }
    api->ReleaseEnv(env);
    std::printf("ONNX Runtime %s, API %d\n", base->GetVersionString(), ORT_API_VERSION);
    return 0;
}
