/*
 * Holds ZID records in a map keyed by the raw identifier bytes, behind one instance created on
 * first request. getRecord hands out a heap copy, so a caller's changes reach the map only through
 * saveRecord. Opening, closing, peer names and the read-all calls are stubs, as there is no store
 * behind the map.
 */
#include "ZIDCacheMem.h"

#include <cstring>

namespace {
ZIDCacheMem* g_instance = nullptr;

// The explicit length keeps zero bytes inside the ZID from ending the key early.
std::string key(const unsigned char* zid) {
  return std::string(reinterpret_cast<const char*>(zid), IDENTIFIER_LEN);
}
}  // namespace

ZIDCache* getZidCacheInstance() {
  if (g_instance == nullptr)
    g_instance = new ZIDCacheMem();
  return g_instance;
}

void destroyZidCacheInstance() {
  delete g_instance;
  g_instance = nullptr;
}

ZIDCacheMem::ZIDCacheMem() {
  unsigned char zid[IDENTIFIER_LEN];
  randomZRTP(zid, sizeof(zid));
  zid_ = key(zid);
  ZIDRecordFile own;
  own.setZid(zid);
  own.setOwnZIDRecord();
  records_[zid_] = own;
}

// The records wipe their retained secrets themselves.
ZIDCacheMem::~ZIDCacheMem() {}

int ZIDCacheMem::open(char*) { return 1; }
bool ZIDCacheMem::isOpen() { return true; }
void ZIDCacheMem::close() {}

ZIDRecord* ZIDCacheMem::getRecord(unsigned char* zid) {
  ZIDRecordFile* record = new ZIDRecordFile();
  auto it = records_.find(key(zid));
  if (it != records_.end()) {
    *record->getRecordData() = *it->second.getRecordData();
    return record;
  }
  // An unknown ZID is stored at once, so the next lookup finds it even without a saveRecord.
  record->setZid(zid);
  records_[key(zid)] = *record;
  return record;
}

unsigned int ZIDCacheMem::saveRecord(ZIDRecord* zidRecord) {
  // The cast yields null for a null pointer or another record type, and nothing is stored.
  ZIDRecordFile* file = dynamic_cast<ZIDRecordFile*>(zidRecord);
  if (file == nullptr)
    return 0;
  records_[key(file->getIdentifier())] = *file;
  return 1;
}

const unsigned char* ZIDCacheMem::getZid() { return reinterpret_cast<const unsigned char*>(zid_.data()); }
int32_t ZIDCacheMem::getPeerName(const uint8_t*, std::string*) { return 0; }
void ZIDCacheMem::putPeerName(const uint8_t*, const std::string) {}
void ZIDCacheMem::cleanup() {}
void* ZIDCacheMem::prepareReadAll() { return nullptr; }
void* ZIDCacheMem::readNextRecord(void*, std::string*) { return nullptr; }
void ZIDCacheMem::closeOpenStatment(void*) {}
