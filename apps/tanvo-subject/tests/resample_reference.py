# The numpy reference of the subject finder's resampling: a raw R, G, B picture of
# WIDTH × HEIGHT stretched to SIDE × SIDE by bilinear blending at half-pixel centres,
# written as float32 planes (all R, then G, then B) on the 0 to 255 scale.
#   python3 resample_reference.py PICTURE WIDTH HEIGHT SIDE OUT
import sys

import numpy as np

src, width, height, side, dst = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
picture = np.fromfile(src, np.uint8).reshape(height, width, 3).astype(np.float64)


def taps(n):
    s = np.clip((np.arange(side) + 0.5) * n / side - 0.5, 0, n - 1)
    lo = np.floor(s).astype(np.int64)
    return lo, np.minimum(lo + 1, n - 1), s - lo


ylo, yhi, fy = taps(height)
xlo, xhi, fx = taps(width)
fx = fx[None, :, None]
top = picture[ylo][:, xlo] * (1 - fx) + picture[ylo][:, xhi] * fx
bottom = picture[yhi][:, xlo] * (1 - fx) + picture[yhi][:, xhi] * fx
out = top * (1 - fy)[:, None, None] + bottom * fy[:, None, None]
out.transpose(2, 0, 1).astype(np.float32).tofile(dst)
