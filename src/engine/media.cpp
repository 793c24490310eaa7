#include "engine/media.h"

#include "platform/bytes.h"

time_record g_time{};
media_record g_media{};

void time_record_pack(const time_record& t, uint8_t* out) {
  bytes_put_u32le(out + 0x00, uint32_t(t.in.timescale));
  bytes_put_u32le(out + 0x04, uint32_t(t.in.start));
  bytes_put_u32le(out + 0x08, uint32_t(t.in.duration));
  bytes_put_u32le(out + 0x0c, uint32_t(t.in.curr_time));
  bytes_put_u32le(out + 0x10, uint32_t(t.in.frame_duration));
  bytes_put_u32le(out + 0x14, uint32_t(t.out.timescale));
  bytes_put_u32le(out + 0x18, uint32_t(t.out.start));
  bytes_put_u32le(out + 0x1c, uint32_t(t.out.duration));
  bytes_put_u32le(out + 0x20, uint32_t(t.out.curr_time));
  bytes_put_u32le(out + 0x24, uint32_t(t.out.frame_duration));
  bytes_put_u32le(out + 0x28, uint32_t(t.movie_in_timescale));
  bytes_put_u32le(out + 0x2c, uint32_t(t.movie_in_duration));
  bytes_put_u32le(out + 0x30, uint32_t(t.movie_out_timescale));
  bytes_put_u32le(out + 0x34, uint32_t(t.movie_out_duration));
  bytes_put_u32le(out + 0x38, uint32_t(t.video_media_time));
  bytes_put_u32le(out + 0x3c, uint32_t(t.run_video_media_time));
}

void time_record_unpack(const uint8_t* in, time_record* t) {
  t->in.timescale = SInt32(bytes_get_u32le(in + 0x00));
  t->in.start = SInt32(bytes_get_u32le(in + 0x04));
  t->in.duration = SInt32(bytes_get_u32le(in + 0x08));
  t->in.curr_time = SInt32(bytes_get_u32le(in + 0x0c));
  t->in.frame_duration = SInt32(bytes_get_u32le(in + 0x10));
  t->out.timescale = SInt32(bytes_get_u32le(in + 0x14));
  t->out.start = SInt32(bytes_get_u32le(in + 0x18));
  t->out.duration = SInt32(bytes_get_u32le(in + 0x1c));
  t->out.curr_time = SInt32(bytes_get_u32le(in + 0x20));
  t->out.frame_duration = SInt32(bytes_get_u32le(in + 0x24));
  t->movie_in_timescale = SInt32(bytes_get_u32le(in + 0x28));
  t->movie_in_duration = SInt32(bytes_get_u32le(in + 0x2c));
  t->movie_out_timescale = SInt32(bytes_get_u32le(in + 0x30));
  t->movie_out_duration = SInt32(bytes_get_u32le(in + 0x34));
  t->video_media_time = SInt32(bytes_get_u32le(in + 0x38));
  t->run_video_media_time = SInt32(bytes_get_u32le(in + 0x3c));
}
