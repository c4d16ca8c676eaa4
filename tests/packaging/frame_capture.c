/* Reads the viewer's first frames back from its window, for the test that
 * compares them with quellspan-snapshot's pictures.
 *
 * Loaded into the unchanged viewer with LD_PRELOAD, it wraps glXSwapBuffers:
 * after the real swap of frame n (n up to QS_CAPTURE_FRAMES) it waits until
 * the X server has the new picture and reads the window's pixels with
 * XGetImage, as any X client could, into QS_CAPTURE_DIR/frame-<n>.ppm. The
 * viewer spins on at once, so reading from outside could never be sure of
 * catching frame 1; reading inside the swap is. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

typedef void (*SwapBuffersFunction)(Display*, GLXDrawable);

static int framesSwapped;
static int captureFailed;

/* An X error while capturing (the window not viewable, say) must not end the
 * viewer through Xlib's default handler: the capture is just skipped. */
static int IgnoreError(Display* display, XErrorEvent* error)
{
    (void)display;
    (void)error;
    captureFailed = 1;
    return 0;
}

/* Position of the lowest set bit of a channel mask. */
static int MaskShift(unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        shift++;
    }
    return shift;
}

static void CaptureWindow(Display* display, GLXDrawable drawable, int frame)
{
    const char* dir = getenv("QS_CAPTURE_DIR");
    Window root;
    int x, y;
    unsigned int width, height, border, depth;
    if (dir == NULL || !XGetGeometry(display, drawable, &root, &x, &y, &width, &height, &border, &depth)) {
        return;
    }
    XImage* image = XGetImage(display, drawable, 0, 0, width, height, AllPlanes, ZPixmap);
    XSync(display, False);
    if (image == NULL || captureFailed) {
        if (image != NULL) {
            XDestroyImage(image);
        }
        return;
    }
    char path[4096], temp[4200];
    snprintf(path, sizeof path, "%s/frame-%d.ppm", dir, frame);
    snprintf(temp, sizeof temp, "%s.part", path);
    FILE* file = fopen(temp, "wb");
    if (file != NULL) {
        const int redShift = MaskShift(image->red_mask);
        const int greenShift = MaskShift(image->green_mask);
        const int blueShift = MaskShift(image->blue_mask);
        fprintf(file, "P6\n%u %u\n255\n", width, height);
        for (unsigned int row = 0; row < height; row++) {
            for (unsigned int column = 0; column < width; column++) {
                const unsigned long pixel = XGetPixel(image, (int)column, (int)row);
                fputc((int)((pixel & image->red_mask) >> redShift), file);
                fputc((int)((pixel & image->green_mask) >> greenShift), file);
                fputc((int)((pixel & image->blue_mask) >> blueShift), file);
            }
        }
        if (fclose(file) == 0) {
            rename(temp, path);
        }
    }
    XDestroyImage(image);
}

void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    static SwapBuffersFunction realSwapBuffers;
    if (realSwapBuffers == NULL) {
        realSwapBuffers = (SwapBuffersFunction)dlsym(RTLD_NEXT, "glXSwapBuffers");
    }
    realSwapBuffers(display, drawable);
    const char* wanted = getenv("QS_CAPTURE_FRAMES");
    framesSwapped++;
    if (wanted != NULL && framesSwapped <= atoi(wanted)) {
        glXWaitGL();
        XSync(display, False);
        captureFailed = 0;
        int (*previousHandler)(Display*, XErrorEvent*) = XSetErrorHandler(IgnoreError);
        CaptureWindow(display, drawable, framesSwapped);
        XSetErrorHandler(previousHandler);
    }
}
