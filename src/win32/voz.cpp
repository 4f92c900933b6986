// Speech through SAPI 5. Speak with SPF_ASYNC hands the text to SAPI's own
// thread and returns, so the loop's thread keeps the voice itself; COM is
// set up on that thread, the one that uses the voice.
#include "voz.h"

#include "habla.h"

#include <windows.h>

#include <sapi.h>

namespace {

ISpVoice* voz = nullptr;
FILE* errores = nullptr;
bool comPropio = false; // whether CoUninitialize is ours to call
ULONG ultimoAviso = 0;  // the stream of the last notice handed over, 0 for none

void Callar(const char* porque, HRESULT hr) {
    fprintf(errores, "kelvane: no speech: %s (0x%08lx); the panel goes on without it\n", porque,
            static_cast<unsigned long>(hr));
    if (voz != nullptr)
        voz->Release();
    voz = nullptr;
}

} // namespace

int AbrirVoz(FILE* e) {
    errores = e;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE: COM was set up on this thread already, and still counts a use.
    comPropio = com == S_OK || com == S_FALSE;
    if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
        Callar("COM cannot be started", com);
        return -1;
    }
    HRESULT hr = CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice,
                                  reinterpret_cast<void**>(&voz));
    if (FAILED(hr) || voz == nullptr) {
        Callar("SAPI cannot be started", hr);
        return -1;
    }
    ISpObjectToken* token = nullptr;
    hr = voz->GetVoice(&token);
    if (FAILED(hr) || token == nullptr) {
        Callar("SAPI has no voice", hr);
        return -1;
    }
    token->Release();
    return 0;
}

void Decir(const char* texto, int como) {
    if (voz == nullptr)
        return;
    wchar_t ancho[HABLA_CAP + 64];
    if (MultiByteToWideChar(CP_UTF8, 0, texto, -1, ancho, HABLA_CAP + 64) == 0)
        return;
    DWORD flags = SPF_ASYNC | SPF_IS_NOT_XML;
    // A value cuts off what is being spoken, unless that is a notice,
    // which is let finish.
    SPVOICESTATUS estado;
    const bool aviso = ultimoAviso != 0 && SUCCEEDED(voz->GetStatus(&estado, nullptr)) &&
                       estado.dwRunningState != SPRS_DONE && estado.ulCurrentStream <= ultimoAviso;
    if (como == HABLA_VALOR && !aviso)
        flags |= SPF_PURGEBEFORESPEAK;
    ULONG stream = 0;
    const HRESULT hr = voz->Speak(ancho, flags, &stream);
    if (como == HABLA_AVISO)
        ultimoAviso = stream;
    // A voice that the system lists but cannot speak fails here, once.
    if (FAILED(hr))
        Callar("SAPI has no voice that speaks", hr);
}

void CerrarVoz(int espera_ms) {
    if (voz != nullptr) {
        // What is queued is spoken for at most espera_ms more.
        voz->WaitUntilDone(static_cast<ULONG>(espera_ms));
        voz->Release();
        voz = nullptr;
    }
    if (comPropio)
        CoUninitialize();
    comPropio = false;
}
