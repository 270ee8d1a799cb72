// stat_payload request OUTDIR
//   Writes OUTDIR/request.bin, a serialised upload request (this machine's
//   system description, the time now, one small record), and prints
//   "ID DATA": a fresh request id and the request's "data" parameter.
// stat_payload encode ID FILE
//   Prints the "data" parameter of FILE's bytes under ID.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "call_stat/pb/publish_req.pb.h"
#include "call_stat/ucs_time.h"
#include "call_stat/upload_payload.h"

int main(int argc, char** argv) {
  using namespace voip::call_stat;
  const std::string mode = argc > 1 ? argv[1] : "";
  std::string id, bytes;
  if (mode == "request" && argc == 3) {
    voip_stat_proto::VoipStatPublishRequest request;
    request.set_version(voip_stat_proto::VoipStatPublishRequest::CURRENT);
    *request.mutable_system_info() = MakeSystemInfo("ZLX_PP_build_10");
    request.set_request_ucs_time(UcsTimeNow());
    auto* record = request.add_records();
    record->set_account("alice");
    record->set_peer("bob");
    record->add_events()->set_event(voip_stat_proto::Event::eCallStart);
    bytes = request.SerializeAsString();
    std::ofstream(std::string(argv[2]) + "/request.bin", std::ios::binary) << bytes;
    id = MakeRequestId();
  } else if (mode == "encode" && argc == 4) {
    id = argv[2];
    std::ifstream in(argv[3], std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    std::fprintf(stderr, "usage: stat_payload request OUTDIR | stat_payload encode ID FILE\n");
    return 2;
  }
  std::string data;
  if (!EncodeUploadPayload(id, bytes, &data)) {
    std::fprintf(stderr, "stat_payload: encryption refused\n");
    return 1;
  }
  std::printf("%s %s\n", id.c_str(), data.c_str());
  google::protobuf::ShutdownProtobufLibrary();
  return 0;
}
