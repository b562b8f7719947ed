// The shared-memory data store: one store of named, fixed-size buffers that
// every program of the terminal reaches by name. One program creates it as
// its server; the others connect to it.
#pragma once

#include <cstdint>

class CIHoldwell {
 public:
  CIHoldwell();
  virtual ~CIHoldwell();
  CIHoldwell(const CIHoldwell&) = delete;
  CIHoldwell& operator=(const CIHoldwell&) = delete;

  // Creates the store (or empties the one left by an earlier run) and
  // attaches this object to it. 0 on success, negative on failure.
  int CreateServer(int size, const char* name);
  // Attaches to a store another program created. 0, or negative when absent.
  int ConnectServer(const char* name);
  bool IsAttached() const { return m_pStore != nullptr; }

  // Creates a named buffer of that capacity: 0 when created, 1 when a buffer
  // of that name already exists (its capacity stays), negative on failure
  // (no store, bad name or size, store full).
  int CreateBuffer(int size, const char* name);
  // Replace the content. Texts keep at most capacity-1 characters, byte
  // values at most capacity bytes. 1 on success, 0 when the name is unknown.
  int SetBufferString(const char* name, const char* text);
  int SetBufferValue(const char* name, const void* data, int length);
  // The 4 bytes of the int32.
  int SetBufferInt(const char* name, int value);
  // Copies the content into the area; *length goes in as the area's
  // capacity and comes back as the number of bytes copied. 1 on success.
  int GetBufferValue(const char* name, void* area, int* length);
  // Command 1: 0 when a buffer of that name exists, else -1. Other
  // commands: -1.
  int ExecuteCMD(int command, const char* name, int arg, void* in, void* out, int outLength);

  // The capacity of a buffer, -1 when unknown.
  int GetBufferSize(const char* name);

  static constexpr int kMaxName = 127;

 private:
  struct Store;
  struct Entry;
  int Attach(const char* name, bool create, int size);
  void Detach();
  Entry* Find(const char* name);

  Store* m_pStore = nullptr;
  uint64_t m_uMapped = 0;
};
