/* kevrad2c.h - C interface of the signature-pad adapter library kevrad2c.dll.
 *
 * The adapter loads the driver library kevra.dll at run time and turns each
 * C call below into a call of one driver entry, named in the function's
 * comment as [...; entry Name]. The entry's name is the function's name
 * without "KEVRA_", except that in twenty of them the first letter differs
 * in case (KEVRA_setLCDMode calls entry SetLCDMode). Until
 * KEVRA_initialize() has returned 1 (and after KEVRA_uninitialize()), every
 * function returns its fixed value "without a driver" and touches none of
 * its arguments. The one exception is KEVRA_configurePad, which always reads
 * the whole of its first text (up to its NUL) to see whether it ends in
 * ";use_checkconnectedpad", driver or not: pass it a NUL-terminated text.
 *
 * Conventions for every function:
 *   - C calling convention (__cdecl), 32-bit parameters.
 *   - const char * parameters are NUL-terminated input texts; at most their
 *     first 255 characters reach the driver. A null pointer is taken as "".
 *   - char * parameters are caller buffers of at least 256 bytes:
 *       ..._io   holds a text that goes to the driver (as above) and
 *                receives the driver's text back;
 *       ..._out  receives the driver's text; a driver that writes nothing
 *                leaves "" (a single NUL).
 *     Either kind receives a text of up to 255 characters and its NUL (n+1
 *     bytes are written for a text of n characters, the rest is left as it
 *     was). A null buffer receives nothing.
 *   - Characters are copied byte for byte; no code page conversion.
 *   - int32_t parameters are passed to the driver unchanged, whatever they
 *     stand for (numbers, handles, addresses of host memory or of host
 *     functions); p1, p2, ... mean what the driver makes of them. The one
 *     exception is the port number of KEVRA_setCom and KEVRA_checkCom: only
 *     its low 8 bits are passed.
 *   - Record pointers may be null: the driver is called all the same and the
 *     record it fills is dropped.
 *
 * Each function's comment ends with its driver entry, its result and its
 * value without a driver:
 *   [bool, 0; entry E]  the driver's 8-bit result sign-extended to 32 bits:
 *                       1 -> 1, 0 -> 0, 0xFF -> -1; 0 without a driver.
 *                       Test it as nonzero (if (KEVRA_is256Pad()) ...),
 *                       never as == 1: a driver's true may come back as -1;
 *   [int, v; entry E]   the driver's 32-bit result unchanged; v without a driver;
 *   [void; entry E]     no result.
 *
 * Threads: KEVRA_initialize and KEVRA_uninitialize must not run while any
 * other function of this library runs on another thread; all other
 * functions may be called from several threads at once (whether the driver
 * accepts that is the driver's business).
 */
#ifndef KEVRAD2C_H
#define KEVRAD2C_H

/* The version of this header and of the kevrad2c.dll it comes with. The DLL's
 * file version resource, the CMake package version and the kit's zip name are
 * all taken from these lines. KEVRAD2C_VERSION_NUMBER is
 * MAJOR * 1000000 + MINOR * 1000 + PATCH, for comparisons in #if. */
#define KEVRAD2C_VERSION_MAJOR 1
#define KEVRAD2C_VERSION_MINOR 6
#define KEVRAD2C_VERSION_PATCH 0
#define KEVRAD2C_VERSION "1.6.0"
#define KEVRAD2C_VERSION_NUMBER 1006000

/* kevrad2c.dll comes for 32-bit x86 hosts, and for 64-bit x86-64 hosts, whose
 * kevrad2c.dll serves every call through a 32-bit helper process (see "64-bit
 * hosts" below); the driver library it loads is 32-bit x86. Hosts of other
 * architectures (ARM64, ARM64EC) are not served. Builds for other systems
 * (tools that only parse this header, portable tests) are not stopped here,
 * nor is a library built with KEVRA_BUILDING (see below), whose own build
 * decides its architecture. The resource compiler reads this file for the
 * version only. */
#if defined(_WIN32) && !defined(RC_INVOKED) && !defined(KEVRA_BUILDING) && !defined(_M_IX86) && !defined(__i386__) && \
    !((defined(_M_X64) || defined(__x86_64__)) && !defined(_M_ARM64EC) && !defined(__arm64ec__))
#  error "kevrad2c.dll serves 32-bit x86 and 64-bit x86-64 hosts only (the kevra.dll driver it loads is 32-bit x86): build this host for x86 or x86-64. See the README, section 'Architectures'."
#endif

/* Each kit's pkg-config file defines KEVRAD2C_KIT_WIN32 or KEVRAD2C_KIT_WIN64
 * in its Cflags: the import library beside it serves that architecture only. */
#if defined(_WIN32) && !defined(RC_INVOKED) && defined(KEVRAD2C_KIT_WIN64) && !defined(_WIN64)
#  error "these flags come from the 64-bit (win64) kevrad2c kit, but this host builds for 32-bit x86: take the flags from the win32 kit's lib/pkgconfig (PKG_CONFIG_LIBDIR=<win32 kit>/lib/pkgconfig)."
#elif defined(_WIN32) && !defined(RC_INVOKED) && defined(KEVRAD2C_KIT_WIN32) && defined(_WIN64)
#  error "these flags come from the 32-bit (win32) kevrad2c kit, but this host builds for 64-bit x86-64: take the flags from the win64 kit's lib/pkgconfig (PKG_CONFIG_LIBDIR=<win64 kit>/lib/pkgconfig)."
#endif

#ifndef RC_INVOKED

#include <stdint.h>

#if defined(_WIN32)
#  define KEVRA_CALL __cdecl
#else
#  define KEVRA_CALL /* the platform's C convention; the library itself is Windows only (x86 and x86-64) */
#endif

/* KEVRA_API marks every function as imported from kevrad2c.dll
 * (__declspec(dllimport)), so calls go straight through the import table.
 * Define before including this header:
 *   KEVRA_NO_DLLIMPORT  to declare the functions as plain externs, for example
 *                       when the addresses come from GetProcAddress or a
 *                       toolchain dislikes dllimport; linking against the
 *                       import library still works (through a small stub);
 *   KEVRA_BUILDING      only when building kevrad2c.dll itself, or a library
 *                       that stands in for it: its own sources define the
 *                       functions, and the architecture check above is
 *                       left to its build. */
#if defined(KEVRA_BUILDING)
#  define KEVRA_API
#elif defined(_WIN32) && !defined(KEVRA_NO_DLLIMPORT)
#  define KEVRA_API __declspec(dllimport)
#else
#  define KEVRA_API
#endif

/* 64-bit hosts (x86-64 Windows): the same functions from the 64-bit
 * kevrad2c.dll, which starts kevrad2c-helper32.exe (beside it) in
 * KEVRA_initialize and serves every call through that 32-bit process, where
 * the 32-bit driver is bound. Results, texts and records come back exactly as
 * they come to a 32-bit host; if the helper ends (a driver fault), every
 * function answers its value without a driver until KEVRA_initialize starts
 * a new one. The helper ends with the host process, whatever it is doing, and
 * no other child of the host receives a handle of its channel. Each int32_t
 * crosses as a 32-bit value: numbers, flags and the handles the driver gave
 * work unchanged, but the address of a host buffer means nothing in the
 * helper. Where the driver takes an int32_t as an address of host memory,
 * pass the driver address of a shared block instead (KEVRAD2C_AllocShared, at
 * the end of this header; it works the same in a 32-bit process), and read
 * what the driver hands back as an address with KEVRAD2C_ReadDriverMemory or
 * KEVRAD2C_ReadDriverText. By family, the driver may take such parameters (by
 * its own choice) here:
 *   capture   the canvas of KEVRA_registerCanvas, the arrays and buffers of
 *             the biometric-data and image functions (blocks the driver
 *             fills, read through the host's pointer); KEVRA_GetBioDataString's
 *             result (read it back with KEVRAD2C_ReadDriverText);
 *   display   the image data of the sign-image, LCD-image and promo-image
 *             functions (a block the host fills);
 *   security  the hash buffers (filled by the host), the key and certificate
 *             buffers (filled by the driver);
 *   settings  KEVRA_SetDriverString's and KEVRA_SetDriverBin's data (a block
 *             holding the text or bytes);
 *   dialogs   the script and stream buffers (filled by the host) and the
 *             variable buffers (filled by the driver) of the dialog script
 *             and object functions.
 * Pass texts through the text parameters and records through the record
 * parameters; those cross whole. The eight handler-registering functions do
 * nothing in 64-bit processes (a 32-bit driver cannot call a 64-bit
 * function): poll KEVRA_framesAvailable and KEVRA_getFrame instead. */
#if defined(_WIN64) && (defined(__GNUC__) || defined(__clang__))
#  define KEVRA_HANDLER_API __attribute__((deprecated(KEVRA_HANDLER_REASON_)))
#elif defined(_WIN64) && defined(_MSC_VER)
#  define KEVRA_HANDLER_API __declspec(deprecated(KEVRA_HANDLER_REASON_))
#else
#  define KEVRA_HANDLER_API
#endif
#define KEVRA_HANDLER_REASON_ \
    "does nothing in a 64-bit process: the 32-bit driver cannot call a 64-bit handler; poll KEVRA_framesAvailable/KEVRA_getFrame"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* Filled by KEVRA_getSensorSize: six 16-bit words, 12 bytes, as the driver gives them. */
typedef struct SensorSizeRecord {
    uint16_t word1, word2, word3, word4, word5, word6;
} SensorSizeRecord;

/* Filled by KEVRA_stopRead: six bytes, as the driver gives them. */
typedef struct ReadStopRecord {
    uint8_t byte1, byte2, byte3, byte4, byte5, byte6;
} ReadStopRecord;

/* Filled by KEVRA_getFrame: one pen frame, 14 bytes, packed (offsets 0, 2, 4, 5, 9, 10). */
typedef struct FrameRecord {
    uint16_t word1;
    uint16_t word2;
    uint8_t  byte1;
    uint32_t dword1;
    uint8_t  byte2;
    uint32_t dword2;
} FrameRecord;

#pragma pack(pop)

/* Compile-time checks of the record sizes (valid C89 and C++98). */
typedef char kevra_sensor_size_record_is_12_bytes[sizeof(SensorSizeRecord) == 12 ? 1 : -1];
typedef char kevra_read_stop_record_is_6_bytes[sizeof(ReadStopRecord) == 6 ? 1 : -1];
typedef char kevra_frame_record_is_14_bytes[sizeof(FrameRecord) == 14 ? 1 : -1];

/* ---- Binding the driver ---- */
/* Unbinds any bound driver (FinalizeDLL(1), unload), then loads kevra.dll by its
 * plain name or from the directory in HKLM\SOFTWARE\Vantreck\WTConfig "driver";
 * returns 1 when a driver with all 123 entries is bound, else 0. */
KEVRA_API int32_t KEVRA_CALL KEVRA_initialize(void);
/* Calls FinalizeDLL(1) and unloads the driver; does nothing without a driver. */
KEVRA_API void KEVRA_CALL KEVRA_uninitialize(void);
/* The two functions above, called from inside the driver: from a handler
 * that the driver runs inside FinalizeDLL while one of them unbinds it,
 * KEVRA_uninitialize does nothing and KEVRA_initialize returns 0 and does
 * nothing; the unbinding goes on, and every other function still reaches the
 * driver until it is unloaded. Do not call either from a handler that the
 * driver runs inside any other function, KEVRA_FinalizeDLL included: that
 * would unload the driver under its own running code. Post a message to your
 * own thread instead and make the call from there. */

/* ---- Lifecycle ---- */
/* Lets the driver wind down its session (KEVRA_uninitialize passes 1); the driver stays bound. [void; entry FinalizeDLL] */
KEVRA_API void KEVRA_CALL KEVRA_FinalizeDLL(int32_t p1);

/* ---- Connection, pad selection and device queries ---- */
/* Reads the pad settings selected by text1 and text2 into settings_out. [void; entry getPadSettings] */
KEVRA_API void KEVRA_CALL KEVRA_getPadSettings(const char *text1, const char *text2, char *settings_out);
/* Stores the pad settings given as text1 and text2. [void; entry setPadSettings] */
KEVRA_API void KEVRA_CALL KEVRA_setPadSettings(const char *text1, const char *text2);
/* Reads the pad settings kept in the registry into settings_out. [void; entry GetRegistryPadSettings] */
KEVRA_API void KEVRA_CALL KEVRA_getRegistryPadSettings(char *settings_out);
/* Checks serial port `port` (low 8 bits passed) for a pad (text_io in and out). [void; entry checkCom] */
KEVRA_API void KEVRA_CALL KEVRA_checkCom(int32_t port, char *text_io);
/* Selects serial port `port` for the pad (low 8 bits passed). [void; entry setCom] */
KEVRA_API void KEVRA_CALL KEVRA_setCom(int32_t port);
/* Sets the type of pad to work with. [void; entry setPadType] */
KEVRA_API void KEVRA_CALL KEVRA_setPadType(const char *pad_type);
/* Queries a product id; `text` only goes in (nothing comes back through it). [void; entry getPID] */
KEVRA_API void KEVRA_CALL KEVRA_getPID(int32_t p1, const char *text);
/* Sets a product id from p1 and `text`. [void; entry setPID] */
KEVRA_API void KEVRA_CALL KEVRA_setPID(int32_t p1, const char *text);
/* Sets up the pad described by `text` (text_io in and out). If `text` ends in ";use_checkconnectedpad",
 * calls KEVRA_checkConnectedPad(text before it, p3, p2, p4, text_io) instead. [bool, 0; entry configurePad] */
KEVRA_API int32_t KEVRA_CALL KEVRA_configurePad(const char *text, int32_t p2, int32_t p3, int32_t p4, char *text_io);
/* Checks that the pad described by `text` is connected (text_io in and out). [bool, 0; entry checkConnectedPad] */
KEVRA_API int32_t KEVRA_CALL KEVRA_checkConnectedPad(const char *text, int32_t p2, int32_t p3, int32_t p4, char *text_io);
/* Tells whether the pad is a "256" pad. [bool, 0; entry Is256Pad] */
KEVRA_API int32_t KEVRA_CALL KEVRA_is256Pad(void);
/* Makes the driver disregard the "256" pad kind. [void; entry Ignore256Pad] */
KEVRA_API void KEVRA_CALL KEVRA_ignore256Pad(void);
/* Returns the pad's OEM type. [int, 0; entry GetOEMType] */
KEVRA_API int32_t KEVRA_CALL KEVRA_getOEMType(void);
/* The driver's "Padav" variant of KEVRA_isPadAvailable for the pad named by `pad`. [bool, 0; entry isPadavAvailable] */
KEVRA_API int32_t KEVRA_CALL KEVRA_isPadavAvailable(const char *pad);
/* Tells whether the pad named by `pad` is available. [bool, 0; entry isPadAvailable] */
KEVRA_API int32_t KEVRA_CALL KEVRA_isPadAvailable(const char *pad);
/* Sets the region used with Wintab tablet PCs. [void; entry setWintabTabletPCRegion] */
KEVRA_API void KEVRA_CALL KEVRA_setWintabTabletPCRegion(int32_t p1, int32_t p2, int32_t p3, int32_t p4);
/* Switches the use of Wintab devices. [void; entry useWintabDevices] */
KEVRA_API void KEVRA_CALL KEVRA_useWintabDevices(int32_t p1, int32_t p2);
/* Fills `size` with the pad's sensor size (null allowed: the driver is still called). [void; entry GetSensorSize] */
KEVRA_API void KEVRA_CALL KEVRA_getSensorSize(SensorSizeRecord *size);
/* Reads the pad's clock. [bool, 0; entry GetDeviceClock] */
KEVRA_API int32_t KEVRA_CALL KEVRA_GetDeviceClock(int32_t p1);
/* Returns the driver's last error code. [int, 0; entry GetKevraError] */
KEVRA_API int32_t KEVRA_CALL KEVRA_GetKevraError(void);
/* Resets the driver's connection to the pad. [int, 0; entry ResetKevraCom] */
KEVRA_API int32_t KEVRA_CALL KEVRA_ResetKevraCom(void);
/* Starts listing the connected pads: the first one's name into pad_out. [bool, 0; entry EnumeratePadsFirst] */
KEVRA_API int32_t KEVRA_CALL KEVRA_EnumeratePadsFirst(char *pad_out);
/* Continues the list: the next pad's name into pad_out. [bool, 0; entry EnumeratePadsNext] */
KEVRA_API int32_t KEVRA_CALL KEVRA_EnumeratePadsNext(char *pad_out);
/* Resets the pad. [void; entry ResetDevice] */
KEVRA_API void KEVRA_CALL KEVRA_ResetDevice(void);
/* Reads the pad's firmware version. [bool, 0; entry GetDeviceFirmwareVersion] */
KEVRA_API int32_t KEVRA_CALL KEVRA_GetDeviceFirmwareVersion(int32_t p1, int32_t p2);

/* ---- Capture and biometric data ---- */
/* Starts reading pen data from the pad. [void; entry startRead] */
KEVRA_API void KEVRA_CALL KEVRA_startRead(void);
/* Stops reading; `stop` receives the driver's stop record (null allowed: the driver is still called). [void; entry stopRead] */
KEVRA_API void KEVRA_CALL KEVRA_stopRead(int32_t p1, ReadStopRecord *stop);
/* Ends the signature capture. [bool, 0; entry stopCapture] */
KEVRA_API int32_t KEVRA_CALL KEVRA_stopCapture(int32_t p1, int32_t p2, int32_t p3);
/* Discards the biometric data captured so far. [void; entry clearBioData] */
KEVRA_API void KEVRA_CALL KEVRA_clearBioData(void);
/* Tells whether pen frames are waiting to be fetched. [bool, 0; entry framesAvailable] */
KEVRA_API int32_t KEVRA_CALL KEVRA_framesAvailable(void);
/* Fetches the next pen frame into `frame` (null allowed: the driver is still called). [void; entry getFrame] */
KEVRA_API void KEVRA_CALL KEVRA_getFrame(FrameRecord *frame);
/* Registers the host canvas the driver draws the signature on. [void; entry registerCanvas] */
KEVRA_API void KEVRA_CALL KEVRA_registerCanvas(int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5);
/* Unregisters the canvas. [void; entry unRegisterCanvas] */
KEVRA_API void KEVRA_CALL KEVRA_unRegisterCanvas(void);
/* Starts capturing a signature as described by `text` (text_io in and out). [bool, 0; entry startCapture] */
KEVRA_API int32_t KEVRA_CALL KEVRA_startCapture(const char *text, int32_t p2, int32_t p3, int32_t p4, int32_t p5, char *text_io);
/* Fetches the biometric data as an array. [void; entry getBioDataArray] */
KEVRA_API void KEVRA_CALL KEVRA_getBioDataArray(int32_t p1, int32_t p2, int32_t p3, int32_t p4);
/* Returns one item of a biometric data array. [int, 0; entry getBioDataArrayItem] */
KEVRA_API int32_t KEVRA_CALL KEVRA_getBioDataArrayItem(int32_t p1, int32_t p2);
/* Frees a biometric data array. [void; entry freeBioDataArray] */
KEVRA_API void KEVRA_CALL KEVRA_freeBioDataArray(int32_t p1);
/* Extended form of KEVRA_getBioDataArray. [void; entry getBioDataArrayEx] */
KEVRA_API void KEVRA_CALL KEVRA_getBioDataArrayEx(int32_t p1, int32_t p2, int32_t p3, int32_t p4);
/* Extended form of KEVRA_getBioDataArrayItem. [int, 0; entry getBioDataArrayItemEx] */
KEVRA_API int32_t KEVRA_CALL KEVRA_getBioDataArrayItemEx(int32_t p1, int32_t p2);
/* Extended form of KEVRA_freeBioDataArray. [void; entry freeBioDataArrayEx] */
KEVRA_API void KEVRA_CALL KEVRA_freeBioDataArrayEx(int32_t p1);
/* Asks for the biometric data as a string. [int, 0; entry GetBioDataString] */
KEVRA_API int32_t KEVRA_CALL KEVRA_GetBioDataString(void);
/* Sets the rectangle on the pad in which the signature is written. [bool, 0; entry CreateSignatureRectangle] */
KEVRA_API int32_t KEVRA_CALL KEVRA_CreateSignatureRectangle(int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5);
/* Reads a preview image of the signature. [int, 0; entry ReadPreviewImage] */
KEVRA_API int32_t KEVRA_CALL KEVRA_ReadPreviewImage(int32_t p1, int32_t p2, int32_t p3, int32_t p4);
/* Reads the signature as a high-resolution bitmap. [int, 0; entry ReadHighResBitmap] */
KEVRA_API int32_t KEVRA_CALL KEVRA_ReadHighResBitmap(int32_t p1, int32_t p2);
/* Starts signing with an image on the pad's display. [bool, 0; entry StartSignWithImage] */
KEVRA_API int32_t KEVRA_CALL KEVRA_StartSignWithImage(int32_t p1);
/* Discards the signature image data. [void; entry ResetSignatureImageData] */
KEVRA_API void KEVRA_CALL KEVRA_ResetSignatureImageData(void);

/* ---- Device event handlers ----
 * `handler` is the address of a host function; it reaches the driver
 * unchanged and the driver calls it directly, with the driver's own
 * arguments and calling convention. */
/* Registers `handler` for presses of the pad's big button. [void; entry RegisterBigButtonHandler] */
KEVRA_API KEVRA_HANDLER_API void KEVRA_CALL KEVRA_registerBigButtonHandler(int32_t handler);
/* Registers `handler` for presses of the pad's small button. [void; entry RegisterSmallButtonHandler] */
KEVRA_API KEVRA_HANDLER_API void KEVRA_CALL KEVRA_registerSmallButtonHandler(int32_t handler);
/* Registers `handler` for the end of signing on the pad. [void; entry RegisterOnDeviceSignFinished] */
KEVRA_API KEVRA_HANDLER_API void KEVRA_CALL KEVRA_RegisterOnDeviceSignFinished(int32_t handler);
/* Registers `handler` for button presses on the pad. [void; entry RegisterOnDeviceButton] */
KEVRA_API KEVRA_HANDLER_API void KEVRA_CALL KEVRA_registerOnDeviceButton(int32_t handler);
/* Registers `handler` for the removal of the pad. [void; entry RegisterOnDeviceRemovedHandler] */
KEVRA_API KEVRA_HANDLER_API void KEVRA_CALL KEVRA_registerOnDeviceRemovedHandler(int32_t handler);
/* Registers `handler` for errors of the pad. [void; entry RegisterOnDeviceErrorHandler] */
KEVRA_API KEVRA_HANDLER_API void KEVRA_CALL KEVRA_registerOnDeviceErrorHandler(int32_t handler);
/* Registers `handler` for button presses on the pad, extended form. [void; entry RegisterOnDeviceButtonEx] */
KEVRA_API KEVRA_HANDLER_API void KEVRA_CALL KEVRA_registerOnDeviceButtonEx(int32_t handler);
/* Registers `handler` for the end of signing on the pad, extended form. [void; entry RegisterOnDeviceSignFinishedEx] */
KEVRA_API KEVRA_HANDLER_API void KEVRA_CALL KEVRA_RegisterOnDeviceSignFinishedEx(int32_t handler);

/* ---- Display output ---- */
/* Sets the language of the pad's texts. [void; entry setLang] */
KEVRA_API void KEVRA_CALL KEVRA_setLang(const char *lang);
/* Sets a text shown on the pad for signing. [void; entry SetSignText] */
KEVRA_API void KEVRA_CALL KEVRA_setSignText(int32_t p1, const char *text);
/* Sets the image shown on the pad for signing. [void; entry SetSignImage] */
KEVRA_API void KEVRA_CALL KEVRA_setSignImage(int32_t p1, int32_t p2);
/* Extended form of KEVRA_setSignImage. [void; entry SetSignImageEx] */
KEVRA_API void KEVRA_CALL KEVRA_setSignImageEx(int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5, int32_t p6);
/* Sets the display mode of the pad. [void; entry SetLCDMode] */
KEVRA_API void KEVRA_CALL KEVRA_setLCDMode(int32_t p1);
/* Clears the pad's display. [void; entry ClearLCD] */
KEVRA_API void KEVRA_CALL KEVRA_clearLCD(int32_t p1, int32_t p2, int32_t p3);
/* Sets the display's default picture options. [void; entry SetLCDDefaultPictureOptions] */
KEVRA_API void KEVRA_CALL KEVRA_setLCDDefaultPictureOptions(int32_t p1, int32_t p2, int32_t p3);
/* Shows `text` on the pad's display at (p1, p2). [bool, 0; entry LCDTextOut] */
KEVRA_API int32_t KEVRA_CALL KEVRA_LCDTextOut(int32_t p1, int32_t p2, const char *text);
/* Draws a line on the pad's display. [void; entry LCDLineOut] */
KEVRA_API void KEVRA_CALL KEVRA_LCDLineOut(int32_t p1, int32_t p2, int32_t p3, int32_t p4);
/* Shows an image on the pad's display. [void; entry LCDImage] */
KEVRA_API void KEVRA_CALL KEVRA_LCDImage(int32_t p1, int32_t p2, int32_t p3);
/* Extended form of KEVRA_LCDImage. [void; entry LCDImageEx] */
KEVRA_API void KEVRA_CALL KEVRA_LCDImageEx(int32_t p1, int32_t p2, int32_t p3, int32_t p4);
/* KEVRA_LCDImageEx with a result. [int, 0; entry LCDImageExR] */
KEVRA_API int32_t KEVRA_CALL KEVRA_LCDImageExR(int32_t p1, int32_t p2, int32_t p3, int32_t p4);
/* Downloads a promotion image. [int, -1; entry DownloadPromoImage] */
KEVRA_API int32_t KEVRA_CALL KEVRA_DownloadPromoImage(int32_t p1, int32_t p2);
/* Uploads a promotion image. [int, -1; entry UploadPromoImage] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UploadPromoImage(int32_t p1, int32_t p2);
/* Removes a promotion image. [int, -1; entry RemovePromoImage] */
KEVRA_API int32_t KEVRA_CALL KEVRA_RemovePromoImage(int32_t p1);
/* Sets the options of the buttons on the pad's display. [int, 0; entry SetLcdButtonOptions] */
KEVRA_API int32_t KEVRA_CALL KEVRA_SetLcdButtonOptions(int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5);
/* Sets the colour of the signature line. [int, 0; entry SetSignatureLineColor] */
KEVRA_API int32_t KEVRA_CALL KEVRA_SetSignatureLineColor(int32_t p1, int32_t p2);

/* ---- Certificates and document hashes ---- */
/* Hands the driver a certificate given as text. [void; entry SetCertificate] */
KEVRA_API void KEVRA_CALL KEVRA_SetCertificate(const char *certificate);
/* Hands the pad the preliminary hash of the document. [bool, 0; entry SetPreliminaryDocumentHash] */
KEVRA_API int32_t KEVRA_CALL KEVRA_SetPreliminaryDocumentHash(int32_t p1, int32_t p2);
/* Fetches the encrypted AES key. [int, 0; entry GetEncryptedAesKey] */
KEVRA_API int32_t KEVRA_CALL KEVRA_GetEncryptedAesKey(int32_t p1);
/* Hands the pad the final hash of the document. [bool, 0; entry SetFinalDocumentHash] */
KEVRA_API int32_t KEVRA_CALL KEVRA_SetFinalDocumentHash(int32_t p1, int32_t p2);
/* Fetches the document hash signed by the pad. [int, 0; entry GetSignedDocHash] */
KEVRA_API int32_t KEVRA_CALL KEVRA_GetSignedDocHash(int32_t p1, int32_t p2);
/* Fetches the pad's certificate. [int, 0; entry GetDeviceCertificate] */
KEVRA_API int32_t KEVRA_CALL KEVRA_GetDeviceCertificate(int32_t p1);
/* Fetches the pad's public key. [int, 0; entry GetDevicePublicKey] */
KEVRA_API int32_t KEVRA_CALL KEVRA_GetDevicePublicKey(int32_t p1);
/* Fetches the pad's notary information. [int, 0; entry GetDeviceNotaryInfo] */
KEVRA_API int32_t KEVRA_CALL KEVRA_GetDeviceNotaryInfo(int32_t p1);

/* ---- Driver options and configuration variables ---- */
/* Sets driver options. [void; entry SetDriverOptions] */
KEVRA_API void KEVRA_CALL KEVRA_setDriverOptions(int32_t p1, int32_t p2);
/* Sets flags of the first option set. [void; entry SetDriverOptions1Flag] */
KEVRA_API void KEVRA_CALL KEVRA_setDriverOptions1Flag(int32_t p1, int32_t p2);
/* Sets flags of the second option set. [void; entry SetDriverOptions2Flag] */
KEVRA_API void KEVRA_CALL KEVRA_setDriverOptions2Flag(int32_t p1, int32_t p2);
/* Sets the driver's number setting p1 to p2. [void; entry SetDriverLong] */
KEVRA_API void KEVRA_CALL KEVRA_SetDriverLong(int32_t p1, int32_t p2);
/* Returns the driver's number setting p1. [int, 0; entry GetDriverLong] */
KEVRA_API int32_t KEVRA_CALL KEVRA_GetDriverLong(int32_t p1);
/* Reads the driver's text setting p1 into text_out. [void; entry GetDriverString] */
KEVRA_API void KEVRA_CALL KEVRA_GetDriverString(int32_t p1, char *text_out);
/* Sets the driver's text setting p1; text_address is passed as is, its text is not converted. [void; entry SetDriverString] */
KEVRA_API void KEVRA_CALL KEVRA_SetDriverString(int32_t p1, int32_t text_address);
/* Sets binary driver data. [void; entry SetDriverBin] */
KEVRA_API void KEVRA_CALL KEVRA_SetDriverBin(int32_t p1, int32_t p2, int32_t p3);
/* Resets the pad's configuration. [int, -1; entry SignPadResetConfiguration] */
KEVRA_API int32_t KEVRA_CALL KEVRA_SignPadResetConfiguration(int32_t p1);
/* Makes the driver refresh its options. [int, 0; entry SignPadRefreshOptions] */
KEVRA_API int32_t KEVRA_CALL KEVRA_SignPadRefreshOptions(int32_t p1);
/* Sets the configuration variable `name`. [int, -1; entry SetConfigurationVariable] */
KEVRA_API int32_t KEVRA_CALL KEVRA_SetConfigurationVariable(const char *name, int32_t p2);
/* Reads the configuration variable `name`. [int, -1; entry GetConfigurationVariable] */
KEVRA_API int32_t KEVRA_CALL KEVRA_GetConfigurationVariable(const char *name, int32_t p2);
/* Sets the configuration variable `name` to the text `value`. [int, -1; entry SetConfigurationVariableString] */
KEVRA_API int32_t KEVRA_CALL KEVRA_SetConfigurationVariableString(const char *name, const char *value);
/* Reads the configuration variable `name` as a text into value_out. [int, -1; entry GetConfigurationVariableString] */
KEVRA_API int32_t KEVRA_CALL KEVRA_GetConfigurationVariableString(const char *name, char *value_out);

/* ---- Dialog scripts ---- */
/* Loads a dialog script onto the pad. [bool, 0; entry DialogLoadScript] */
KEVRA_API int32_t KEVRA_CALL KEVRA_DialogLoadScript(int32_t p1, int32_t p2, int32_t p3);
/* Runs the loaded dialog script. [bool, 0; entry DialogExecuteScript] */
KEVRA_API int32_t KEVRA_CALL KEVRA_DialogExecuteScript(void);
/* Fetches the last event of the dialog. [bool, 0; entry DialogGetLastEvent] */
KEVRA_API int32_t KEVRA_CALL KEVRA_DialogGetLastEvent(int32_t p1);
/* Reads data from the dialog. [bool, 0; entry DialogReadData] */
KEVRA_API int32_t KEVRA_CALL KEVRA_DialogReadData(int32_t p1, int32_t p2, int32_t p3);
/* Writes data into the dialog. [bool, 0; entry DialogWriteData] */
KEVRA_API int32_t KEVRA_CALL KEVRA_DialogWriteData(int32_t p1, int32_t p2, int32_t p3);
/* Greys out a button of the dialog. [bool, 0; entry DialogSetButtonGrayed] */
KEVRA_API int32_t KEVRA_CALL KEVRA_DialogSetButtonGrayed(int32_t p1);
/* Sets an element of the dialog. [bool, 0; entry DialogSetGuiElement] */
KEVRA_API int32_t KEVRA_CALL KEVRA_DialogSetGuiElement(int32_t p1);
/* Clears the dialog from the pad. [bool, 0; entry DialogClear] */
KEVRA_API int32_t KEVRA_CALL KEVRA_DialogClear(void);
/* Overrides a key of the pad. [bool, 0; entry OverrideKey] */
KEVRA_API int32_t KEVRA_CALL KEVRA_OverrideKey(int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5);

/* ---- Dialog objects ----
 * Names, values and buffers here travel as int32_t (addresses, handles,
 * numbers), passed unchanged: no text is converted. */
/* Creates a dialog object from data in memory. [int, 0; entry UID_CreateFromStream] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_CreateFromStream(int32_t p1, int32_t p2);
/* Creates a dialog object from a file. [int, 0; entry UID_CreateFromFile] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_CreateFromFile(int32_t p1, int32_t p2);
/* Releases the dialog object. [void; entry UID_Release] */
KEVRA_API void KEVRA_CALL KEVRA_UID_Release(void);
/* Runs a dialog on the pad. [bool, 0; entry UID_Run] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_Run(int32_t p1, int32_t p2, int32_t p3);
/* Sets a name in the dialog object. [bool, 0; entry UID_SetName] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_SetName(int32_t p1, int32_t p2);
/* Looks up a state id by name. [bool, 0; entry UID_GetStateIdByName] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_GetStateIdByName(int32_t p1, int32_t p2, int32_t p3);
/* Looks up a state id by type. [bool, 0; entry UID_GetStateIdByType] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_GetStateIdByType(int32_t p1, int32_t p2, int32_t p3);
/* Sets the state of a dialog. [bool, 0; entry UID_SetState] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_SetState(int32_t p1, int32_t p2);
/* Reads the state of a dialog. [bool, 0; entry UID_GetState] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_GetState(int32_t p1, int32_t p2);
/* Counts the variables of a state. [bool, 0; entry UID_StateGetVariableCount] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_StateGetVariableCount(int32_t p1, int32_t p2, int32_t p3);
/* Looks up a variable id of a state by its index. [bool, 0; entry UID_StateGetVariableIdByIndex] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_StateGetVariableIdByIndex(int32_t p1, int32_t p2, int32_t p3, int32_t p4);
/* Looks up a variable id of a state. [bool, 0; entry UID_StateGetVariableId] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_StateGetVariableId(int32_t p1, int32_t p2, int32_t p3, int32_t p4);
/* Reads the value of a variable. [bool, 0; entry UID_VariableGetValue] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_VariableGetValue(int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5);
/* Sets the value of a variable. [bool, 0; entry UID_VariableSetValue] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_VariableSetValue(int32_t p1, int32_t p2, int32_t p3);
/* Sets the raw value of a variable. [bool, 0; entry UID_VariableSetValueRaw] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_VariableSetValueRaw(int32_t p1, int32_t p2, int32_t p3, int32_t p4);
/* Reads the name of a variable. [bool, 0; entry UID_VariableGetName] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_VariableGetName(int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5);
/* Looks up a variable id of a dialog. [bool, 0; entry UID_DialogGetVariableId] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_DialogGetVariableId(int32_t p1, int32_t p2, int32_t p3);
/* Counts the variables of a dialog. [bool, 0; entry UID_DialogGetVariableCount] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_DialogGetVariableCount(int32_t p1, int32_t p2);
/* Looks up a dialog id by its index. [bool, 0; entry UID_DialogGetDialogIdByIndex] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_DialogGetDialogIdByIndex(int32_t p1, int32_t p2, int32_t p3);
/* Counts the dialogs the driver holds. [bool, 0; entry UID_DriverGetDialogCount] */
KEVRA_API int32_t KEVRA_CALL KEVRA_UID_DriverGetDialogCount(int32_t p1, int32_t p2);

/* ---- Memory the driver can reach (the adapter's own functions) ----
 * Where the driver takes an int32_t as the address of host memory (see the
 * families listed under "64-bit hosts" above), pass the driver address of a
 * shared block instead of your own buffer's address: one host source then
 * works in 32-bit and 64-bit processes alike. In a 32-bit process a block is
 * host memory and its driver address is its own address; in a 64-bit process
 * it is one mapping seen by the host and by the helper that runs the driver.
 * These four are not driver entries: the rules above for the KEVRA_ functions
 * (values without a driver, nothing touched through an int32_t) cover those
 * functions only. Any host thread may call them, while other threads call the
 * KEVRA_ functions.
 *
 *   int32_t addr;
 *   uint8_t *image = KEVRAD2C_AllocShared(size, &addr);  // fill image[0..size)
 *   KEVRA_setSignImage(addr, size);                    // the driver reads the bytes
 *   ...
 *   KEVRAD2C_FreeShared(image);
 */
/* Returns `size` zero-filled bytes, 16-byte aligned, that the host reads and
 * writes through the returned pointer, and writes into *driver_address the
 * int32_t by which the driver reaches the same bytes (add an offset within the
 * block to reach a later byte). A block lives until KEVRAD2C_FreeShared, with
 * the same driver address across KEVRA_uninitialize and every new
 * KEVRA_initialize, also one after a 64-bit process's helper ended: a new
 * helper maps the live blocks at their addresses before it loads the driver
 * (a new binding with 1,024 live blocks took about 0.25 s more than one with
 * none, measured under wine64 with an emulated helper). While no driver is
 * bound the driver address reaches nothing, but stays the block's. A driver
 * address never leads to another live block; a freed block's may be given
 * again. In a 64-bit process a block whose address a new helper finds taken
 * (which takes something in that helper that was not there before) is void
 * from then on: its host pointer still works until freed, but its driver
 * address reaches none of its bytes, and no other block is placed over its
 * range while it lives; free it and make a new one. Returns null and writes 0
 * when no driver is bound, when size is below 1, when memory is short, or
 * past 1,024 live blocks in the process (blocks of earlier bindings count);
 * returns null and writes nothing when driver_address is null. Reads of the
 * driver's memory take none of these places. The four functions may be
 * called while another thread is in KEVRA_initialize or KEVRA_uninitialize:
 * in a 64-bit process making and freeing blocks, and large reads, then wait
 * for it to end. */
KEVRA_API void * KEVRA_CALL KEVRAD2C_AllocShared(int32_t size, int32_t *driver_address);
/* Releases a block from KEVRAD2C_AllocShared; call it for every block, before
 * or after the binding that made it ends. Null, a pointer that did not come
 * from KEVRAD2C_AllocShared, or one already released, is ignored. */
KEVRA_API void KEVRA_CALL KEVRAD2C_FreeShared(void *block);
/* Copies up to `size` bytes that lie at driver_address in the driver's process
 * (a result or record the driver hands back as an address, such as
 * KEVRA_GetBioDataString's result) into dest; returns the bytes copied. It
 * stops before the first byte that cannot be read, and never faults: memory
 * that another thread frees or makes inaccessible while the bytes are copied
 * ends the copy there, and what was copied before is returned. Returns 0 and
 * writes nothing when no driver is bound, size is below 1, dest is null, or
 * nothing at driver_address can be read. */
KEVRA_API int32_t KEVRA_CALL KEVRAD2C_ReadDriverMemory(int32_t driver_address, void *dest, int32_t size);
/* Copies the NUL-terminated text at driver_address in the driver's process into
 * dest: at most size - 1 characters, then a NUL, whatever it finds (a byte
 * that cannot be read ends the text as a NUL would, so a wrong address gives
 * ""). Returns the characters copied. Writes nothing and returns 0 when no
 * driver is bound, size is below 1 or dest is null. */
KEVRA_API int32_t KEVRA_CALL KEVRAD2C_ReadDriverText(int32_t driver_address, char *dest, int32_t size);

/* ---- Binding the driver: why, which file, which code page; a call that hangs ----
 * Also the adapter's own functions, not driver entries: the KEVRA_ functions
 * keep their 1 or 0 and their values without a driver. */
/* Copies the account of this process's last KEVRA_initialize into text, as
 * UTF-8, one line per step: each attempt to load the driver with the
 * loader's error code and message, the entries a refused driver lacks, the
 * registry key, value and view read and what they held, in a 64-bit process
 * the helper's path and why it did not start; on success, the full path of
 * the bound driver. What initialize did not need (the file's architecture,
 * the other registry view, where the usual search order would find
 * kevra.dll) is worked out now, marked as a reconstruction. Before any
 * KEVRA_initialize it says so. Writes at most size - 1 bytes, never cutting
 * a UTF-8 character, then a NUL; writes nothing when text is null or size is
 * below 1. Returns the report's whole length in bytes without the NUL, so
 * that a caller can size its buffer. */
KEVRA_API int32_t KEVRA_CALL KEVRAD2C_GetInitializeReport(char *text, int32_t size);
/* Names the driver's file: every later KEVRA_initialize of the process, until
 * the path is changed, loads exactly that file (by its wide path, its own
 * dependencies found beside it), once per attempt, and reads no registry; in
 * a 64-bit process the helper loads it. path is UTF-8; a relative path is
 * made absolute now. Null or "" restores the usual search (the plain name,
 * then the registry's folder). Returns 1 when the path is taken, 0 (and
 * changes nothing) for one that is not valid UTF-8 or longer than the
 * system's path limit. Whether the file exists is for the next
 * KEVRA_initialize to find, and its report to say. */
KEVRA_API int32_t KEVRA_CALL KEVRAD2C_SetDriverPath(const char *path);
/* The ANSI code page of the process that runs the driver (this process in a
 * 32-bit host; the helper in a 64-bit one, which may differ from the host's
 * when the host's manifest declares UTF-8); 0 without a driver. Texts cross
 * to the driver byte for byte: send them in this code page. */
KEVRA_API int32_t KEVRA_CALL KEVRAD2C_GetDriverCodePage(void);
/* Ends a driver call that does not return: in a 64-bit process it ends the
 * helper at once, every call waiting in it returns its value without a
 * driver, and the binding is gone (a new KEVRA_initialize starts a new
 * helper); returns 1 when a helper was ended, 0 otherwise. In a 32-bit
 * process, where the driver runs in the host's own process, it does nothing
 * and returns 0. */
KEVRA_API int32_t KEVRA_CALL KEVRAD2C_AbortDriver(void);

#ifdef __cplusplus
}
#endif

#endif /* !RC_INVOKED */

#endif /* KEVRAD2C_H */
