#include "tools/vexa-servidor/FilaDeConexoes.h"

namespace vexa::servidor {
namespace {
thread_local bool t_excedente = false;
}  // namespace

FilaDeConexoes::FilaDeConexoes(std::size_t maximo)
    : maximo_(maximo), abertas_(std::make_shared<std::atomic<std::size_t>>(0)), admitidas_(maximo), excedentes_(2) {}

void FilaDeConexoes::enqueue(std::function<void()> conexao) {
  // Only the listening thread calls enqueue, so the test and the increment
  // cannot interleave with another admission.
  if (abertas_->load() < maximo_) {
    abertas_->fetch_add(1);
    admitidas_.enqueue([abertas = abertas_, conexao = std::move(conexao)] {
      conexao();
      abertas->fetch_sub(1);
    });
    return;
  }
  excedentes_.enqueue([conexao = std::move(conexao)] {
    t_excedente = true;
    conexao();
    t_excedente = false;
  });
}

void FilaDeConexoes::shutdown() {
  admitidas_.shutdown();
  excedentes_.shutdown();
}

bool FilaDeConexoes::ConexaoExcedente() { return t_excedente; }

}  // namespace vexa::servidor
