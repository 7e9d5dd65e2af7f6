// Generates the models of the brevonix scale benchmark (bench/scale.sh) into a directory:
//
//   scale_model heads  DIR NLAY NROW NCOL SETS   head file of SETS head sets of NLAY layers of
//                                                NROW x NCOL heads, its basic-package file and
//                                                a grid description file of every cell
//   scale_model rivers DIR PERIODS CELLS         a 5 x 100 x 100 model with heads saved in every
//                                                stress period, 10 stations over 50 reaches and
//                                                a river list of CELLS cells spread evenly over
//                                                PERIODS stress periods
//
// The head file is written in the binary record framing of the programs: the byte "K", each
// record in blocks of at most 128 bytes with a length byte before and after, the end byte 130.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Out {
 public:
  explicit Out(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
    if (!f_) {
      std::perror(path.c_str());
      std::exit(1);
    }
    std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
  }
  ~Out() {
    if (std::fclose(f_) != 0) {
      std::perror("fclose");
      std::exit(1);
    }
  }
  void bytes(const void* p, std::size_t n) {
    if (std::fwrite(p, 1, n, f_) != n) {
      std::perror("fwrite");
      std::exit(1);
    }
  }
  void byte(unsigned char b) { bytes(&b, 1); }
  void text(const std::string& s) { bytes(s.data(), s.size()); }

  // One record in blocks of at most 128 bytes.
  void record(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t at = 0;
    for (;;) {
      const std::size_t left = n - at;
      if (left > 128) {
        byte(129);
        bytes(p + at, 128);
        byte(129);
        at += 128;
      } else {
        byte(static_cast<unsigned char>(left));
        bytes(p + at, left);
        byte(static_cast<unsigned char>(left));
        return;
      }
    }
  }

 private:
  std::FILE* f_;
};

void header(Out& o, std::int32_t kper, std::int32_t ncol, std::int32_t nrow, std::int32_t ilay) {
  unsigned char h[44];
  const std::int32_t kstp = 1;
  const float t = static_cast<float>(kper);
  std::memcpy(h, &kstp, 4);
  std::memcpy(h + 4, &kper, 4);
  std::memcpy(h + 8, &t, 4);
  std::memcpy(h + 12, &t, 4);
  std::memcpy(h + 16, "            HEAD", 16);
  std::memcpy(h + 32, &ncol, 4);
  std::memcpy(h + 36, &nrow, 4);
  std::memcpy(h + 40, &ilay, 4);
  o.record(h, sizeof h);
}

// Heads between 50 and 150 that differ from cell to cell, layer to layer and set to set.
float head_at(int set, int lay, std::size_t cell) {
  return 50.0f + static_cast<float>((cell * 7919 + static_cast<std::size_t>(lay) * 31 +
                                     static_cast<std::size_t>(set) * 17) % 10000) * 0.01f;
}

void head_file(const std::string& dir, int sets, int nlay, int nrow, int ncol) {
  Out hd(dir + "/model.hd");
  hd.byte('K');
  std::vector<float> layer(static_cast<std::size_t>(nrow) * static_cast<std::size_t>(ncol));
  for (int s = 1; s <= sets; ++s)
    for (int l = 1; l <= nlay; ++l) {
      header(hd, s, ncol, nrow, l);
      for (std::size_t i = 0; i < layer.size(); ++i) layer[i] = head_at(s, l, i);
      hd.record(layer.data(), layer.size() * sizeof(float));
    }
  hd.byte(130);
}

void basic_package(const std::string& dir, int nlay, int nrow, int ncol, int periods) {
  char line[128];
  std::snprintf(line, sizeof line, "%10d%10d%10d%10d%10d\n", nlay, nrow, ncol, periods, 4);
  Out(dir + "/model.bas").text(std::string("Scale benchmark model\ngenerated\n") + line);
}

void heads_model(const std::string& dir, int nlay, int nrow, int ncol, int sets) {
  head_file(dir, sets, nlay, nrow, ncol);
  basic_package(dir, nlay, nrow, ncol, sets);
  Out grid(dir + "/grd3char.dat");
  char line[96];
  long id = 0;
  for (int r = 1; r <= nrow; ++r)
    for (int c = 1; c <= ncol; ++c) {
      int n = std::snprintf(line, sizeof line, "%8ld %6d %4d %10.1f %10.1f\n", ++id, r, c,
                            25.0 * c - 12.5, 25.0 * (nrow - r) + 12.5);
      grid.bytes(line, static_cast<std::size_t>(n));
    }
}

void rivers_model(const std::string& dir, int periods, int cells) {
  const int nlay = 5, nrow = 100, ncol = 100, stations = 10, reaches = 50;
  head_file(dir, periods, nlay, nrow, ncol);
  basic_package(dir, nlay, nrow, ncol, periods);

  std::string stat = "River stations\nof the scale benchmark\n\n\n";
  stat += std::to_string(stations) + " " + std::to_string(reaches) + "\n";
  for (int k = 1; k <= stations; ++k) {
    char line[32];
    std::snprintf(line, sizeof line, "%3dStation %d\n", k, k);
    stat += line;
  }
  stat += "reach  flags\n";
  for (int r = 1; r <= reaches; ++r) {
    stat += std::to_string(r);
    for (int k = 1; k <= stations; ++k) stat += (r - 1) / 5 + 1 == k || r % 7 == k ? " 1" : " 0";
    stat += "\n";
  }
  Out(dir + "/statchar.dat").text(stat);

  Out riv(dir + "/model.riv");
  char line[160];
  std::snprintf(line, sizeof line, "%10d%10d\n", cells / periods + 1, 0);
  riv.text(line);
  std::uint64_t lcg = 12345;
  int done = 0;
  for (int p = 1; p <= periods; ++p) {
    const int n = static_cast<int>(static_cast<long>(cells) * p / periods) - done;
    done += n;
    std::snprintf(line, sizeof line, "%10d\n", n);
    riv.text(line);
    for (int i = 0; i < n; ++i) {
      lcg = lcg * 6364136223846793005ULL + 1442695040888963407ULL;
      const int lay = static_cast<int>((lcg >> 33) % nlay) + 1;
      const int row = static_cast<int>((lcg >> 40) % nrow) + 1;
      const int col = static_cast<int>((lcg >> 20) % ncol) + 1;
      const int reach = static_cast<int>((lcg >> 50) % reaches) + 1;
      std::snprintf(line, sizeof line, "%10d%10d%10d%10.2f%10.2f%10.2f%10d\n", lay, row, col,
                    95.0 + (i % 10), 10.0 + (i % 7), 90.0, reach);
      riv.text(line);
    }
  }
}

int arg(char** argv, int i) { return std::atoi(argv[i]); }

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "heads" && argc == 7) {
    heads_model(argv[2], arg(argv, 3), arg(argv, 4), arg(argv, 5), arg(argv, 6));
  } else if (what == "rivers" && argc == 5) {
    rivers_model(argv[2], arg(argv, 3), arg(argv, 4));
  } else {
    std::fprintf(stderr,
                 "usage: scale_model heads DIR NLAY NROW NCOL SETS\n"
                 "       scale_model rivers DIR PERIODS CELLS\n");
    return 2;
  }
  return 0;
}
