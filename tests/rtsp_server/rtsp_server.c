/* A small RTSP server for the live-view tests, laid out like a recorder's: H.264 test
 * pictures on "/Streaming/Channels/101" (main stream, 1280x720) and
 * "/Streaming/Channels/102" (sub-stream, 704x576), and channel 1's recordings played back
 * on "/Streaming/tracks/101/?starttime=...&endtime=..." (the query is not read; 704x576,
 * another pattern), for one user, with Digest authentication (or Basic with --basic).
 *
 *   tv_rtsp_server [--address A] [--port N] [--user U] [--pass P] [--basic]
 *
 * Defaults: 127.0.0.1, port 554, user "admin", password "12345". It prints
 * "listening A:N" once the port is open and serves until it is killed.
 *
 * The tests run it in a network namespace of their own (tests/netns), so each has port
 * 554 to itself. */
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
  const char* address;
  const char* port;
  const char* user;
  const char* pass;
  gboolean basic;
} Options;

static int parseOptions(int argc, char** argv, Options* o) {
  o->address = "127.0.0.1";
  o->port = "554";
  o->user = "admin";
  o->pass = "12345";
  o->basic = FALSE;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : NULL;
    if (strcmp(a, "--basic") == 0) {
      o->basic = TRUE;
      continue;
    }
    if (v == NULL) {
      fprintf(stderr, "missing value for %s\n", a);
      return -1;
    }
    if (strcmp(a, "--address") == 0) o->address = v;
    else if (strcmp(a, "--port") == 0) o->port = v;
    else if (strcmp(a, "--user") == 0) o->user = v;
    else if (strcmp(a, "--pass") == 0) o->pass = v;
    else {
      fprintf(stderr, "unknown option %s\n", a);
      return -1;
    }
    i++;
  }
  return 0;
}

/* A live test picture in H.264. zerolatency keeps the encoder from holding frames back,
 * and a key frame every second lets a new client start quickly. */
static GstRTSPMediaFactory* newFactory(int width, int height, const char* pattern) {
  gchar* launch = g_strdup_printf(
      "( videotestsrc is-live=true pattern=%s ! "
      "video/x-raw,width=%d,height=%d,framerate=25/1 ! "
      "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 ! "
      "video/x-h264,profile=baseline ! h264parse ! "
      "rtph264pay name=pay0 pt=96 config-interval=1 )",
      pattern, width, height);
  GstRTSPMediaFactory* f = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_launch(f, launch);
  g_free(launch);
  gst_rtsp_media_factory_set_shared(f, FALSE);
  gst_rtsp_media_factory_add_role(f, "viewer", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                  G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                  G_TYPE_BOOLEAN, TRUE, NULL);
  return f;
}

static GstRTSPAuth* newAuth(const Options* o) {
  GstRTSPAuth* auth = gst_rtsp_auth_new();
  GstRTSPToken* token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING,
                                           "viewer", NULL);
  if (o->basic) {
    gchar* basic = gst_rtsp_auth_make_basic(o->user, o->pass);
    gst_rtsp_auth_add_basic(auth, basic, token);
    g_free(basic);
    gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_BASIC);
  } else {
    gst_rtsp_auth_add_digest(auth, o->user, o->pass, token);
    gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
  }
  gst_rtsp_token_unref(token);
  return auth;
}

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  Options o;
  if (parseOptions(argc, argv, &o) != 0) return 2;

  GstRTSPServer* server = gst_rtsp_server_new();
  gst_rtsp_server_set_address(server, o.address);
  gst_rtsp_server_set_service(server, o.port);

  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
  gst_rtsp_mount_points_add_factory(mounts, "/Streaming/Channels/101",
                                    newFactory(1280, 720, "ball"));
  gst_rtsp_mount_points_add_factory(mounts, "/Streaming/Channels/102",
                                    newFactory(704, 576, "ball"));
  gst_rtsp_mount_points_add_factory(mounts, "/Streaming/tracks/101", newFactory(704, 576, "smpte"));
  g_object_unref(mounts);

  GstRTSPAuth* auth = newAuth(&o);
  gst_rtsp_server_set_auth(server, auth);
  g_object_unref(auth);

  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  if (gst_rtsp_server_attach(server, NULL) == 0) {
    fprintf(stderr, "cannot listen on %s:%s\n", o.address, o.port);
    return 1;
  }
  printf("listening %s:%s\n", o.address, o.port);
  fflush(stdout);
  g_main_loop_run(loop);
  return 0;
}
