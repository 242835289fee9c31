/*
 * Keeps one offscreen colour and depth picture in the current GL context and stretches it onto the
 * window's back buffer at each present. A successful open leaves the picture bound for both
 * drawing and reading. Taking the window's picture moves only the reading side to the window,
 * showing moves only the drawing side, and both end with the picture bound again. The object names
 * and the size are shared at file scope, and a non-zero Framebuffer is what marks the picture as
 * open.
 */
#include "quarn/platform/scaled_present.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include "quarn/platform/picture_fit.h"

namespace {

// Framebuffer objects are looked up in the context's library: the layers
// draw with the GL 1.x the renderers were written for, and only this step
// needs more.
PFNGLGENFRAMEBUFFERSPROC Gen_framebuffers = nullptr;
PFNGLDELETEFRAMEBUFFERSPROC Delete_framebuffers = nullptr;
PFNGLBINDFRAMEBUFFERPROC Bind_framebuffer = nullptr;
PFNGLFRAMEBUFFERRENDERBUFFERPROC Framebuffer_renderbuffer = nullptr;
PFNGLCHECKFRAMEBUFFERSTATUSPROC Check_framebuffer_status = nullptr;
PFNGLGENRENDERBUFFERSPROC Gen_renderbuffers = nullptr;
PFNGLDELETERENDERBUFFERSPROC Delete_renderbuffers = nullptr;
PFNGLBINDRENDERBUFFERPROC Bind_renderbuffer = nullptr;
PFNGLRENDERBUFFERSTORAGEPROC Renderbuffer_storage = nullptr;
PFNGLBLITFRAMEBUFFERPROC Blit_framebuffer = nullptr;

GLuint Framebuffer = 0;
GLuint Colour_buffer = 0, Depth_buffer = 0;
// Set only once an open has fully succeeded; both blitting functions use them as the picture's
// rectangle.
int Width = 0, Height = 0;

template <typename Fn>
bool look_up(Fn* fn, const char* name) {
  *fn = reinterpret_cast<Fn>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
  return *fn != nullptr;
}

// Blit_framebuffer is looked up last and && stops at the first null, so a non-null value proves
// that the whole set was found. After a failure it stays null and the next open looks again.
bool look_up_all() {
  if (Blit_framebuffer) return true;
  return look_up(&Gen_framebuffers, "glGenFramebuffers") && look_up(&Delete_framebuffers, "glDeleteFramebuffers") &&
         look_up(&Bind_framebuffer, "glBindFramebuffer") &&
         look_up(&Framebuffer_renderbuffer, "glFramebufferRenderbuffer") &&
         look_up(&Check_framebuffer_status, "glCheckFramebufferStatus") &&
         look_up(&Gen_renderbuffers, "glGenRenderbuffers") && look_up(&Delete_renderbuffers, "glDeleteRenderbuffers") &&
         look_up(&Bind_renderbuffer, "glBindRenderbuffer") &&
         look_up(&Renderbuffer_storage, "glRenderbufferStorage") &&
         look_up(&Blit_framebuffer, "glBlitFramebuffer");
}

// The tests skip names that were not created, and zeroing them makes a second call do nothing. The
// context that made the objects must still be current.
void free_objects() {
  if (Framebuffer) Delete_framebuffers(1, &Framebuffer);
  if (Colour_buffer) Delete_renderbuffers(1, &Colour_buffer);
  if (Depth_buffer) Delete_renderbuffers(1, &Depth_buffer);
  Framebuffer = Colour_buffer = Depth_buffer = 0;
}

// One black bar, given in window rows from the top.
void clear_bar(int x, int y, int w, int h, int window_h) {
  // A picture that fills the window in one direction leaves bars of zero size there.
  if (w <= 0 || h <= 0) return;
  // Scissor boxes count rows from the bottom: a bar 60 high at the top (y 0) of a 1080-row window
  // starts at row 1080 - 0 - 60 = 1020.
  glScissor(x, window_h - y - h, w, h);
  glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

bool scaled_present_open(int width, int height) {
  // Closing before the size check frees the earlier picture on a change of size, and means a
  // failed open leaves no picture behind.
  scaled_present_close();
  if (width <= 0 || height <= 0) return false;
  // Extension lookups answer for any name; the context's version says
  // whether the entry points are there.
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // "2.1" fails on its first digit and "4.6" passes; a string that starts with a word fails
  // because its second character is no dot.
  if (!version || version[0] < '3' || version[1] != '.' || !look_up_all()) return false;
  // Older errors are drained so that the check after the set-up sees only its own.
  while (glGetError() != GL_NO_ERROR) {
  }
  // The window's buffers decide what the layer's blending sees: a window
  // without alpha reads destination alpha as one, and so must the picture.
  GLint alpha_bits = 0, depth_bits = 0;
  glGetIntegerv(GL_ALPHA_BITS, &alpha_bits);
  glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
  Gen_framebuffers(1, &Framebuffer);
  Gen_renderbuffers(1, &Colour_buffer);
  Gen_renderbuffers(1, &Depth_buffer);
  Bind_renderbuffer(GL_RENDERBUFFER, Colour_buffer);
  Renderbuffer_storage(GL_RENDERBUFFER, alpha_bits > 0 ? GL_RGBA8 : GL_RGB8, width, height);
  Bind_renderbuffer(GL_RENDERBUFFER, Depth_buffer);
  // A 24-bit window depth gives a 24-bit buffer; 16 bits or fewer, even none, give 16.
  Renderbuffer_storage(GL_RENDERBUFFER, depth_bits > 16 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16, width, height);
  Bind_renderbuffer(GL_RENDERBUFFER, 0);
  Bind_framebuffer(GL_FRAMEBUFFER, Framebuffer);
  Framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, Colour_buffer);
  Framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, Depth_buffer);
  if (Check_framebuffer_status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR) {
    Bind_framebuffer(GL_FRAMEBUFFER, 0);
    free_objects();
    return false;
  }
  // The draw and read buffer choice belongs to the bound framebuffer object, so the window's own
  // choice is not disturbed.
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  Width = width;
  Height = height;
  return true;
}

void scaled_present_take_window_picture(int bottom) {
  if (!Framebuffer) return;
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  GLboolean mask[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  GLboolean depth_mask = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
  // A scissor box left on by the layer would clip the blits to part of the picture.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  Bind_framebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  // Same size on both sides, so nothing is scaled: with bottom 120 and Height 480, window rows 120
  // to 599 land on rows 0 to 479. Colour goes in a blit of its own because a combined one would
  // copy nothing when the depth formats differ.
  Blit_framebuffer(0, bottom, Width, bottom + Height, 0, 0, Width, Height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Depth copies only between like formats; a window whose depth differs
  // leaves the picture's depth to the next clear.
  Blit_framebuffer(0, bottom, Width, bottom + Height, 0, 0, Width, Height, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
  // A refused depth copy raises a GL error, which must not be left for a later check to find.
  while (glGetError() != GL_NO_ERROR) {
  }
  Bind_framebuffer(GL_READ_FRAMEBUFFER, Framebuffer);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
  glDepthMask(depth_mask);
}

void scaled_present_close() {
  if (!Framebuffer) return;
  Bind_framebuffer(GL_FRAMEBUFFER, 0);
  free_objects();
  Width = Height = 0;
}

bool scaled_present_active() { return Framebuffer != 0; }

// GL_COLOR_ATTACHMENT0 is valid only for a framebuffer object and GL_BACK only for the window, so
// the answer has to follow the binding.
unsigned scaled_present_read_buffer() { return Framebuffer ? GL_COLOR_ATTACHMENT0 : GL_BACK; }

void scaled_present_show(int window_w, int window_h) {
  if (!Framebuffer || window_w <= 0 || window_h <= 0) return;
  const PictureFit f = picture_fit(Width, Height, window_w, window_h);

  GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  GLint box[4];
  glGetIntegerv(GL_SCISSOR_BOX, box);
  GLboolean mask[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);

  // Only drawing moves to the window; reading stays on the picture, the source of the blit below.
  Bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDrawBuffer(GL_BACK);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  // The bars only: the picture covers the rest.
  glEnable(GL_SCISSOR_TEST);
  // Top and bottom bars span the window and the side bars fill only the rows between. For a 1440 x
  // 1080 fit at x 240 in a 1920 x 1080 window, the first two have no height and each side bar is
  // 240 wide.
  clear_bar(0, 0, window_w, f.y, window_h);
  clear_bar(0, f.y + f.height, window_w, window_h - f.y - f.height, window_h);
  clear_bar(0, f.y, f.x, f.height, window_h);
  clear_bar(f.x + f.width, f.y, window_w - f.x - f.width, f.height, window_h);
  // The box still holds a bar, and the blit would be clipped to it.
  glDisable(GL_SCISSOR_TEST);
  // GL counts rows from the bottom: the picture's bottom row goes to the
  // window row below the picture's place.
  const int bottom = window_h - f.y - f.height;
  // With window_h 601, f.y 60 and f.height 480, bottom is 61 and the picture fills window rows 61
  // to 540.
  Blit_framebuffer(0, 0, Width, Height, f.x, bottom, f.x + f.width, bottom + f.height, GL_COLOR_BUFFER_BIT,
                   f.nearest ? GL_NEAREST : GL_LINEAR);
  Bind_framebuffer(GL_FRAMEBUFFER, Framebuffer);

  if (scissor) glEnable(GL_SCISSOR_TEST);
  glScissor(box[0], box[1], box[2], box[3]);
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
}
