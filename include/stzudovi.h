/* stzudovi: the utility library of the secure mail gateway.
   Exported functions use C linkage and plain names. Texts are 8-bit,
   NUL-terminated, windows-1251 unless said otherwise. Statuses are 32-bit:
   0 success, negative failure; failures are also reported as events.
   Memory: the library hands out only two things the caller owns, message
   handles (close with ZUDOVI_ParseClose) and the buffer of ZUDOVI_ReadFileEx
   (free with free()). Every other pointer it returns is the library's: never
   free it. Texts and bytes the caller passes in are copied unless said
   otherwise. No function throws. */
#ifndef STZUDOVI_H
#define STZUDOVI_H

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#define ZUDOVI_API __declspec(dllexport)
#else
#define ZUDOVI_API __attribute__((visibility("default")))
typedef struct _FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
} FILETIME;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Configuration record, copied whole into connector processes ---- */

typedef struct ZUDOVI_ADDR {
  char addr[260];
} ZUDOVI_ADDR;

/* Server settings of an SMTP/POP3 or message-queue connection. */
typedef struct ZUDOVI_SP_SERVER {
  uint32_t timeout;            /* "INITtimeout", seconds */
  char cert_name[260];         /* "INITcert_name" */
  char smtp_server[260];       /* "SMTPserver" */
  uint32_t orig_count;         /* originator addresses in use */
  ZUDOVI_ADDR orig_addr[10];   /* [0] "my_email", then the additional ones */
  uint32_t smtp_port;          /* "SMTPport" */
  uint32_t smtp_use_tls;       /* "SMTPusetls" */
  uint32_t smtp_auth;          /* "SMTPauth" */
  char pop3_server[260];       /* "POP3server" / "WSMQmanager" */
  uint32_t pop3_port;          /* "POP3port" */
  uint32_t pop3_use_tls;       /* "POP3usetls" */
  char pop3_mailbox[260];      /* "POP3mailbox" / "WSMQqueue" */
  char pop3_dn[260];           /* "POP3dn" / "WSMQdn" */
  char pop3_password[260];     /* "POP3password" */
} ZUDOVI_SP_SERVER;

/* Server settings of an Exchange connection. */
typedef struct ZUDOVI_EX_SERVER {
  uint8_t reserved0[8];
  char* conn_name;             /* points to conn_info.name of the library's record */
  char password[64];           /* "Password" */
  char ex_dn[260];             /* "EXDN" */
  char ex_addr[260];           /* "EXAddr" */
  uint8_t reserved1[3836];
  uint32_t rfc822_count;       /* "EXrfc822AddrNum" */
  ZUDOVI_ADDR rfc822addr[10];  /* "EXrfc822Addr_0" ... */
} ZUDOVI_EX_SERVER;

/* Server settings of a Lotus Notes connection: the 2608-byte Lotus block. */
typedef struct ZUDOVI_LN_SERVER {
  char* location_name;         /* points to conn_info.name of the library's record */
  char rfc822_addr[260];       /* "LNrfc822Addr" */
  uint8_t reserved0[1560];
  char ln_addr[260];           /* "LNAddr" */
  uint8_t reserved1[260];
  char ln_dn[260];             /* "LNDN" */
} ZUDOVI_LN_SERVER;

typedef struct ZUDOVI_CONN_INFO {
  uint32_t conn_type;          /* "ConnType", 0 to 4 */
  uint32_t connflags;          /* "GwConnFlags" */
  char type[16];               /* "SMTP", "EX", "NOTES" */
  char subtype[20];            /* "SMTP", "EX", "NOTES", "WSMQS", "WSMQC" */
  char name[260];              /* "ConnName" */
  uint8_t reserved0[260];
  uint32_t return_type;        /* "ReturnAddrType" (Exchange) */
  char return_email[1024];     /* "ReturnAddr" (Exchange) */
  char return_dn[260];         /* "ReturnDN" (Exchange) */
  uint8_t reserved1[4];
  union {
    ZUDOVI_SP_SERVER sp_server;
    ZUDOVI_EX_SERVER ex_server;
    ZUDOVI_LN_SERVER ln_server;
    uint8_t raw[7040];
  } server;
} ZUDOVI_CONN_INFO;

typedef struct GwParams {
  uint32_t msg_size_limit;     /* bytes */
  uint32_t cluster_mode;
  uint32_t delay_on_send;      /* seconds */
  uint32_t odbc_flags;
  uint32_t queue_output_flags; /* "OutputMessageFlags" & 0x40000, queue connections */
  char ext_addr_file[260];     /* "ExtendedAddressFilePath" */
  uint8_t reserved0[1560];
  char mail_root[260];         /* every folder path ends with the separator */
  char mail_in[260];
  char mail_in_bad[260];
  char mail_out[260];
  char mail_out_bad[260];
  char mail_trash[260];
  char mail_sent[260];
  uint8_t reserved1[4];
  ZUDOVI_CONN_INFO conn_info;
} GwParams;

typedef ZUDOVI_LN_SERVER ZUDOVI_LOTUS_BLOCK;

/* ---- Lifecycle, stop flag, threads, waits, trace ---- */
/* 0 ready; -3 the sent-mail log, -4 the received-mail log cannot be created;
   -6 the configuration service is not available. profile may be NULL; it is
   kept as given, not copied: it must stay valid until ZUDOVI_UnInitialize.
   Call ZUDOVI_UnInitialize once after it whatever it returned; a process may
   then initialise again, with another profile and echo flag. */
ZUDOVI_API int32_t ZUDOVI_Initialize(uint32_t echo, const char* profile);
/* Ends the use begun by ZUDOVI_Initialize: the configuration record, the
   trace set-up, the profile and the echo flag are forgotten; the stop and
   thread counters stay. Does nothing when not initialised. */
ZUDOVI_API void ZUDOVI_UnInitialize(void);
/* 0, -3 or -4 as ZUDOVI_Initialize; a failure also becomes its status. */
ZUDOVI_API int32_t ZUDOVI_TestLog(void);
ZUDOVI_API void ZUDOVI_SetStop(void);
ZUDOVI_API uint32_t ZUDOVI_GetStop(void);
ZUDOVI_API void ZUDOVI_ClearStop(void);
ZUDOVI_API void ZUDOVI_ThreadStarted(void);
ZUDOVI_API void ZUDOVI_ThreadEnded(void);
ZUDOVI_API uint32_t ZUDOVI_ActiveThreads(void);
/* Sleeps the seconds of the configuration value name (60 when it cannot be
   read), leaving within a second of ZUDOVI_SetStop. */
ZUDOVI_API void ZUDOVI_Wait(const char* name);
/* The value name in seconds; 60 when it cannot be read (or name is NULL). */
ZUDOVI_API uint32_t ZUDOVI_GetTimeout(const char* name);
/* Sets the trace up from "Filename", "dbgout", "dbglvl"; ext (may be NULL)
   becomes the trace file's extension. */
ZUDOVI_API void ZUDOVI_InitDLog(const char* ext);

/* ---- Configuration ----
   The record lives in the library; every function takes the library lock. */
/* Loads the record and creates the queue folders; 0 loaded. program (may be
   NULL, is not changed) names the trace file's extension. */
ZUDOVI_API int32_t ZUDOVI_ConfigLoadParams(char* program);
/* Copies the whole record (12560 bytes) into *out. Its pointers conn_name
   and location_name point into the library's record, not into the copy. */
ZUDOVI_API void ZUDOVI_ConfigGetParams(GwParams* out);
/* Write the connector's identity into the registry; failures are traced,
   never returned. SetLnconn also copies the block into the record. */
ZUDOVI_API void ZUDOVI_ConfigSetExconn(const GwParams* params);
ZUDOVI_API void ZUDOVI_ConfigSetLnconn(const ZUDOVI_LOTUS_BLOCK* block);
/* 1 and the 2608-byte block copied to *out when location is this Notes
   connection's name (any case); else 0 and *out untouched. */
ZUDOVI_API int32_t ZUDOVI_ConfigFindLocation(const char* location, ZUDOVI_LOTUS_BLOCK* out);

/* ---- Files and time ----
   Statuses: 0xE0020004 a file operation failed, 0x8007000E a buffer too
   small or no memory, 0x80070057 an argument missing. Files made are
   owner-only. */
/* *size: in, the capacity of buffer; out, the bytes read. A file larger
   than the capacity gives 0x8007000E at once with the size needed in
   *size (a capacity of 0 with a NULL buffer asks for it). The bytes are not
   NUL-terminated. Waits for a writer that holds the file, about 17 s at most. */
ZUDOVI_API int32_t ZUDOVI_ReadFile(const char* name, uint32_t* size, void* buffer);
/* Allocates *data with malloc (the file's size + 1 bytes; the last one is
   the caller's, for a terminator: the data is not NUL-terminated) and reads
   the file into it; *bytes_read receives the bytes read. *data is set only
   when the buffer was allocated, then also on a failure status: set it to
   NULL before the call and free() it when it is not NULL. */
ZUDOVI_API int32_t ZUDOVI_ReadFileEx(const char* name, uint32_t* bytes_read, char** data);
/* Creates or truncates the file and writes size bytes through to the disk. */
ZUDOVI_API int32_t ZUDOVI_WriteFile(const char* name, uint32_t size, const void* data);
/* Saves data into folder under a new unique name
   <prefix>-<number>-<computer>-<time>-<counter>-<thread>[.<tag>].eml,
   written as a temporary file and renamed, never over an existing file.
   data must be non-empty with a nonzero first byte (else 0x80070057);
   0x8007000E when the name would be too long. tag may be NULL. */
ZUDOVI_API int32_t ZUDOVI_SaveFile(const char* folder, const char* tag, const char* prefix,
                                   uint32_t number, const void* data, uint32_t size);
ZUDOVI_API void ZUDOVI_UnixTimeToFileTime(int32_t t, FILETIME* out);
/* -1 for NULL or a time outside 1970 to 3000. */
ZUDOVI_API int64_t ZUDOVI_FileTimeToUnixTime(const FILETIME* ft);

/* ---- Services ----
   By name, "_<profile>" appended when initialised with a profile. 1 done
   (alive), 0 not done (not alive, unknown, refused); failures are events. */
ZUDOVI_API uint32_t ZUDOVI_StopServiceByName(const char* name);
ZUDOVI_API uint32_t ZUDOVI_StartServiceByName(const char* name);
ZUDOVI_API uint32_t ZUDOVI_ServiceIsAlive(const char* name);

/* ---- Workers ----
   Each start runs its worker on a detached thread of its own and writes a
   nonzero id of the thread into *thread (0xFFFFFFFF when none could be
   started). The worker runs until ZUDOVI_SetStop; ZUDOVI_ActiveThreads
   counts it while it works. */
ZUDOVI_API int32_t ZUDOVI_StartOutDir(uint32_t* thread);
ZUDOVI_API int32_t ZUDOVI_StartSendTest(uint32_t* thread);
/* The incoming worker: every queue file the transport leaves in In is
   opened, checked, delivered to the store, reported and filed into Trash
   (or In/Bad when it is refused). */
ZUDOVI_API int32_t ZUDOVI_StartInDir(uint32_t* thread);
/* Deletes queue files older than "INITmeslifetime" days (default 5) from
   Sent and Trash every "CleanupTime" minutes (0 or missing: no cleaning,
   looked at again every minute). 0, or 0xE0020004 when no thread could be
   started. Unlike the queue workers, its end does not raise the stop. */
ZUDOVI_API int32_t ZUDOVI_StartCleanup(uint32_t* thread);

/* ---- Message handles: assembly and parsing ----
   A handle belongs to one thread at a time; close every handle with
   ZUDOVI_ParseClose (ZUDOVI_AssembleClose is the same), each handle once,
   embedded ones too. Pointers handed out by the getters belong to the
   handle and stay valid until it is closed or ZUDOVI_GetBuf is called on
   it. A NULL handle gives NULL, 0 or nothing. The setters copy what they
   are given. The assembly setters refuse an address, subject or file name
   with a CR or LF, and an address that reads as several, with an event
   (error 0x80070057); ZUDOVI_GetBuf then gives 0 and no text for that
   handle. */
ZUDOVI_API void* ZUDOVI_AssembleInit(void);
ZUDOVI_API void ZUDOVI_SetSender(void* h, const char* name, const char* address, const char* type);
/* kind: 1 To, 2 Cc, 3 Bcc */
ZUDOVI_API void ZUDOVI_SetRecipient(void* h, const char* address, const char* name, const char* type,
                                    uint32_t kind);
ZUDOVI_API void ZUDOVI_SetSubject(void* h, const char* text);
ZUDOVI_API void ZUDOVI_SetMemoText(void* h, const char* text);
ZUDOVI_API void ZUDOVI_SetDate(void* h, int64_t unix_time);
ZUDOVI_API void ZUDOVI_AddAtt(void* h, const char* name, const void* data, uint32_t size);
/* Embeds a copy of the message of handle other (which may be h itself);
   other stays the caller's to close. */
ZUDOVI_API void ZUDOVI_AddEmbedMes(void* h, void* other);
/* Assembles the message; *text receives the handle's own NUL-terminated
   buffer (writable, not to be freed) and *size and the result its length
   without the NUL. Both are 0/NULL on failure. */
ZUDOVI_API uint32_t ZUDOVI_GetBuf(void* h, char** text, uint32_t* size);
ZUDOVI_API void ZUDOVI_AssembleClose(void* h);

/* A new handle over a copy of length bytes of text (no NUL needed); NULL
   when the text has no header field. */
ZUDOVI_API void* ZUDOVI_ParseInit(const void* text, uint32_t length);
/* The same over the header of a NUL-terminated text, up to its first empty
   line (CR LF CR LF); NULL when it has none. */
ZUDOVI_API void* ZUDOVI_ParseInitHeader(const char* text);
/* A new, separate handle over embedded message index of h; NULL past the end. */
ZUDOVI_API void* ZUDOVI_ParseEmbedInit(void* h, uint32_t index);
ZUDOVI_API void ZUDOVI_ParseClose(void* h);
/* NULL when the message has no sender address (name). */
ZUDOVI_API const char* ZUDOVI_GetSender(void* h);
ZUDOVI_API const char* ZUDOVI_GetSenderName(void* h);
/* Recipients count To, then Cc, then Bcc. */
ZUDOVI_API uint32_t ZUDOVI_GetRecipientsNum(void* h);
/* NULL past the last recipient; "" for a missing part. */
ZUDOVI_API const char* ZUDOVI_GetRecipient(void* h, uint32_t index);
ZUDOVI_API const char* ZUDOVI_GetRecipientName(void* h, uint32_t index);
/* Never NULL for a handle: "" when the message has none. */
ZUDOVI_API const char* ZUDOVI_GetSubject(void* h);
ZUDOVI_API const char* ZUDOVI_GetMemoText(void* h);
/* Unix time of the Date field. */
ZUDOVI_API int32_t ZUDOVI_GetDate(void* h);
ZUDOVI_API uint32_t ZUDOVI_GetAttNum(void* h);
/* NULL past the last attachment. The content is ZUDOVI_GetAttSize bytes,
   not NUL-terminated. */
ZUDOVI_API const char* ZUDOVI_GetAttName(void* h, uint32_t index);
ZUDOVI_API const void* ZUDOVI_GetAttContent(void* h, uint32_t index);
ZUDOVI_API uint32_t ZUDOVI_GetAttSize(void* h, uint32_t index);
ZUDOVI_API uint32_t ZUDOVI_GetEmbedNum(void* h);

/* ---- Address forms ---- */
/* "EX", "NOTES" or "SMTP" (also for NULL): the library's static strings,
   never NULL; do not free or change them. */
ZUDOVI_API char* ZUDOVI_GetType(const char* address);
/* Writes the native form of an encapsulated address, NUL-terminated, into
   native, which must hold at least strlen(address) + 1 bytes; any other
   address is copied as it is. */
ZUDOVI_API void ZUDOVI_GetActualAddress(const char* address, char* native);
/* out: 260 bytes. Returns out, holding the NUL-terminated alternative
   address (cut to 259 bytes), when the file maps the recipient, else NULL
   with out untouched. */
ZUDOVI_API char* ZUDOVI_GetRecipientAltAddress(const char* recipient, const char* file_name, char* out);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define ZUDOVI_OFFSET(f, o) static_assert(offsetof(GwParams, f) == (o), #f)
ZUDOVI_OFFSET(msg_size_limit, 0);
ZUDOVI_OFFSET(cluster_mode, 4);
ZUDOVI_OFFSET(delay_on_send, 8);
ZUDOVI_OFFSET(odbc_flags, 12);
ZUDOVI_OFFSET(queue_output_flags, 16);
ZUDOVI_OFFSET(ext_addr_file, 20);
ZUDOVI_OFFSET(mail_root, 1840);
ZUDOVI_OFFSET(mail_in, 2100);
ZUDOVI_OFFSET(mail_in_bad, 2360);
ZUDOVI_OFFSET(mail_out, 2620);
ZUDOVI_OFFSET(mail_out_bad, 2880);
ZUDOVI_OFFSET(mail_trash, 3140);
ZUDOVI_OFFSET(mail_sent, 3400);
ZUDOVI_OFFSET(conn_info, 3664);
ZUDOVI_OFFSET(conn_info.conn_type, 3664);
ZUDOVI_OFFSET(conn_info.connflags, 3668);
ZUDOVI_OFFSET(conn_info.type, 3672);
ZUDOVI_OFFSET(conn_info.subtype, 3688);
ZUDOVI_OFFSET(conn_info.name, 3708);
ZUDOVI_OFFSET(conn_info.return_type, 4228);
ZUDOVI_OFFSET(conn_info.return_email, 4232);
ZUDOVI_OFFSET(conn_info.return_dn, 5256);
ZUDOVI_OFFSET(conn_info.server, 5520);
ZUDOVI_OFFSET(conn_info.server.sp_server.timeout, 5520);
ZUDOVI_OFFSET(conn_info.server.sp_server.cert_name, 5524);
ZUDOVI_OFFSET(conn_info.server.sp_server.smtp_server, 5784);
ZUDOVI_OFFSET(conn_info.server.sp_server.orig_count, 6044);
ZUDOVI_OFFSET(conn_info.server.sp_server.orig_addr, 6048);
ZUDOVI_OFFSET(conn_info.server.sp_server.smtp_port, 8648);
ZUDOVI_OFFSET(conn_info.server.sp_server.smtp_use_tls, 8652);
ZUDOVI_OFFSET(conn_info.server.sp_server.smtp_auth, 8656);
ZUDOVI_OFFSET(conn_info.server.sp_server.pop3_server, 8660);
ZUDOVI_OFFSET(conn_info.server.sp_server.pop3_port, 8920);
ZUDOVI_OFFSET(conn_info.server.sp_server.pop3_use_tls, 8924);
ZUDOVI_OFFSET(conn_info.server.sp_server.pop3_mailbox, 8928);
ZUDOVI_OFFSET(conn_info.server.sp_server.pop3_dn, 9188);
ZUDOVI_OFFSET(conn_info.server.sp_server.pop3_password, 9448);
ZUDOVI_OFFSET(conn_info.server.ex_server.conn_name, 5528);
ZUDOVI_OFFSET(conn_info.server.ex_server.password, 5536);
ZUDOVI_OFFSET(conn_info.server.ex_server.ex_dn, 5600);
ZUDOVI_OFFSET(conn_info.server.ex_server.ex_addr, 5860);
ZUDOVI_OFFSET(conn_info.server.ex_server.rfc822_count, 9956);
ZUDOVI_OFFSET(conn_info.server.ex_server.rfc822addr, 9960);
ZUDOVI_OFFSET(conn_info.server.ln_server.location_name, 5520);
ZUDOVI_OFFSET(conn_info.server.ln_server.rfc822_addr, 5528);
ZUDOVI_OFFSET(conn_info.server.ln_server.ln_addr, 7348);
ZUDOVI_OFFSET(conn_info.server.ln_server.ln_dn, 7868);
#undef ZUDOVI_OFFSET
static_assert(sizeof(GwParams) == 12560, "GwParams size");
static_assert(sizeof(ZUDOVI_LOTUS_BLOCK) == 2608, "Lotus block size");
static_assert(sizeof(ZUDOVI_CONN_INFO) == 8896, "conn_info size");
static_assert(sizeof(FILETIME) == 8, "FILETIME size");
#endif

#endif /* STZUDOVI_H */
