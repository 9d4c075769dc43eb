// The rows of the SELECT benchmark, written once into an engine file and an SQLite file of the
// same content and kept in a folder of the temporary directory, so that repeated runs start at
// once: t (a INTEGER indexed, a permutation of 0..N-1; b STRING(40); c INTEGER = i % 1000;
// d INTEGER, a second permutation), p (k INTEGER indexed, 0..N/3-1; name STRING(40)) and
// u (k INTEGER indexed, three rows for every p.k; v INTEGER).
#pragma once

#include <cstdint>
#include <string>

struct TSelectBenchFiles {
  std::string EngineFile;
  std::string SqliteFile;
  bool Built = false;  // made in this run (else found ready)
};

// The files for rows rows, made when they are missing or incomplete.
TSelectBenchFiles SelectBenchFiles(int32_t rows);

// The text of b for a value of a.
std::string SelectBenchText(int32_t a);
