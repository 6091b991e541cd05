// Vexa web POS sample: drives vexa-servidor from a page served by the
// service itself. The page never holds the service's token: it is opened
// with a one-time pairing code in the address fragment (#codigo=..., never
// sent to any server, dropped from the address at once), or the operator
// types one, and exchanges it (POST /v1/sessao) for a session the browser
// keeps in a cookie the page cannot read; a used code is worthless. Events
// are read with fetch, reconnecting with Last-Event-ID so nothing is missed.
"use strict";

const $ = (id) => document.getElementById(id);
const estado = { ultimoEvento: null, pergunta: null, controle: "", leitor: null, terminadas: new Set() };

// --- the API -------------------------------------------------------------------
async function api(metodo, caminho, corpo, chave) {
  const headers = { "Content-Type": "application/json" };
  if (chave) headers["Idempotency-Key"] = chave;
  const r = await fetch(caminho, {
    method: metodo,
    headers,
    body: corpo === undefined ? undefined : JSON.stringify(corpo),
  });
  const j = await r.json().catch(() => ({}));
  if (!r.ok) {
    const erro = new Error((j.erro && j.erro.mensagem) || "Erro HTTP " + r.status);
    // Only a request whose key's first request is still being taken in is repeated.
    erro.repetir = j.erro && j.erro.classe === "PedidoEmAndamento";
    throw erro;
  }
  return j;
}

// Starts an operation; its progress, questions and end arrive as events,
// which may come before the answer to this request. Each operation gets a
// fresh Idempotency-Key, sent again with the same body when the request is
// repeated (the connection failed or the key's first request was still being
// taken in), so a retry never charges twice.
async function iniciar(caminho, corpo, descricao) {
  $("estado").textContent = descricao + "...";
  $("resultado").textContent = "";
  $("mensagens").replaceChildren();
  const chave = crypto.randomUUID();
  for (let tentativa = 1; ; tentativa++) {
    try {
      const { operacao } = await api("POST", caminho, corpo, chave);
      if (!estado.terminadas.has(operacao)) $("estado").textContent = descricao + " (operação " + operacao + ")";
      return;
    } catch (e) {
      if (!(e instanceof TypeError || e.repetir) || tentativa === 5) {
        $("resultado").textContent = e.message;
        return;
      }
      await new Promise((pronto) => setTimeout(pronto, 500 * tentativa));
    }
  }
}

// --- events ------------------------------------------------------------------------
async function lerEventos() {
  for (;;) {
    try {
      const cabecalhos = {};
      if (estado.ultimoEvento !== null) cabecalhos["Last-Event-ID"] = String(estado.ultimoEvento);
      const r = await fetch("/v1/eventos", { headers: cabecalhos });
      if (r.status === 401) {
        $("conexao").textContent = "Sessão encerrada: abra um novo link de pareamento";
        estado.leitor = null;
        return;
      }
      if (!r.ok) throw new Error("HTTP " + r.status);
      $("conexao").textContent = "Conectado";
      const leitor = r.body.getReader();
      const decodificador = new TextDecoder();
      let pendente = "";
      for (;;) {
        const { value, done } = await leitor.read();
        if (done) break;
        pendente += decodificador.decode(value, { stream: true });
        let fim;
        while ((fim = pendente.indexOf("\n\n")) >= 0) {
          tratarQuadro(pendente.slice(0, fim));
          pendente = pendente.slice(fim + 2);
        }
      }
    } catch (e) {
      $("conexao").textContent = "Reconectando...";
    }
    await new Promise((ok) => setTimeout(ok, 1000));
  }
}

function tratarQuadro(quadro) {
  let id = null, tipo = "message", dados = "";
  for (const linha of quadro.split("\n")) {
    if (linha.startsWith("id: ")) id = Number(linha.slice(4));
    else if (linha.startsWith("event: ")) tipo = linha.slice(7);
    else if (linha.startsWith("data: ")) dados += linha.slice(6);
  }
  if (id === null) return;
  estado.ultimoEvento = id;
  const d = JSON.parse(dados);
  if (tipo === "progresso") mensagem(d.mensagem);
  else if (tipo === "pergunta") perguntar(d);
  else if (tipo === "pergunta-encerrada") fecharPergunta(d.pergunta);
  else if (tipo === "fim") terminar(d);
}

function mensagem(texto) {
  const li = document.createElement("li");
  li.textContent = texto;
  $("mensagens").append(li);
  li.scrollIntoView({ block: "nearest" });
}

// --- operator questions ------------------------------------------------------------
function perguntar(d) {
  estado.pergunta = d;
  $("pergunta-texto").textContent = d.texto;
  $("pergunta-resposta").value = "";
  if (!$("pergunta").open) $("pergunta").showModal();
  $("pergunta-resposta").focus();
}

function fecharPergunta(id) {
  if (estado.pergunta && estado.pergunta.pergunta === id) {
    estado.pergunta = null;
    if ($("pergunta").open) $("pergunta").close();
  }
}

async function responder(vazia) {
  const p = estado.pergunta;
  if (!p) return;
  const resposta = vazia ? "" : $("pergunta-resposta").value;
  estado.pergunta = null;
  try {
    await api("POST", "/v1/operacoes/" + p.operacao + "/respostas", { pergunta: p.pergunta, resposta });
  } catch (e) {
    $("resultado").textContent = e.message;
  }
}

// --- results -----------------------------------------------------------------------
function terminar(op) {
  estado.terminadas.add(op.operacao);
  fecharPergunta(op.pergunta && op.pergunta.id);
  $("estado").textContent = op.tipo + ": " + op.estado;
  if (op.estado === "aprovada") {
    if (op.comprovante) {
      $("comprovante").textContent = op.comprovante.replace(/\r\n/g, "\n");
      if (op.numeroControle && op.tipo === "pagamento") estado.controle = op.numeroControle;
      $("controle").textContent = estado.controle ? "(controle " + estado.controle + ")" : "";
    }
    $("resultado").textContent = op.valor || op.mensagem || "";
    if (op.tipo === "multicartoes") $("multi-estado").textContent = "Sessão de " + op.cartoes + " cartões iniciada";
    if (op.multicartoes) $("multi-estado").textContent = "Venda com vários cartões " + op.multicartoes;
  } else if (op.estado === "negada") {
    $("resultado").textContent = "Negada: " + op.negacao.motivo;
  } else if (op.estado === "falhou") {
    $("resultado").textContent = "Erro: " + op.erro.mensagem;
  } else if (op.estado === "interrompida") {
    $("resultado").textContent = "Interrompida; no provedor: " + (op.provedor ? op.provedor.estado : "desconhecido");
  }
}

// --- start -----------------------------------------------------------------------
// With a session (a cookie from an earlier pairing, or one just opened):
// reads the state, starts the event reader and authenticates.
async function conectar() {
  try {
    const resumo = await api("GET", "/v1/operacoes");
    estado.ultimoEvento = resumo.ultimoEvento;
    if (!estado.leitor) estado.leitor = lerEventos();
    await iniciar("/v1/autenticar", {}, "Autenticação");
  } catch (e) {
    $("conexao").textContent = "Sem sessão: abra o link de pareamento ou digite um código (" + e.message + ")";
  }
}

async function parear(codigo) {
  try {
    await api("POST", "/v1/sessao", { codigo: codigo.trim() });
  } catch (e) {
    $("conexao").textContent = "Falha: " + e.message;
    return;
  }
  await conectar();
}

document.addEventListener("DOMContentLoaded", () => {
  const fragmento = new URLSearchParams(location.hash.slice(1));
  const codigo = fragmento.get("codigo");
  if (location.hash) history.replaceState(null, "", location.pathname);
  $("form-codigo").addEventListener("submit", (e) => {
    e.preventDefault();
    parear($("codigo").value);
    $("codigo").value = "";
  });
  $("form-venda").addEventListener("submit", (e) => {
    e.preventDefault();
    const valor = Math.round(Number($("valor").value) * 100) / 100;
    iniciar("/v1/pagamentos", { valor, parcelas: Number($("parcelas").value), forma: $("forma").value }, "Pagamento");
  });
  $("form-multi").addEventListener("submit", (e) => {
    e.preventDefault();
    iniciar("/v1/multicartoes", { cartoes: Number($("cartoes").value) }, "Venda com vários cartões");
  });
  $("reimprimir").addEventListener("click", () =>
    iniciar("/v1/reimpressoes", { via: "todas", numeroControle: estado.controle }, "Reimpressão"));
  $("cancelar").addEventListener("click", () =>
    iniciar("/v1/cancelamentos", { senha: $("senha").value, numeroControle: estado.controle }, "Cancelamento"));
  $("form-pergunta").addEventListener("submit", (e) => {
    e.preventDefault();
    const vazia = e.submitter && e.submitter.value === "vazia";
    $("pergunta").close();
    responder(vazia);
  });
  if (codigo) parear(codigo);
  else conectar();
});
