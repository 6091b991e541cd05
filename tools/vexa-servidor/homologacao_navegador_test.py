#!/usr/bin/python3
"""The homologation kit on the HTTP path: vexa-servidor as a real process,
its sample page in headless Chromium (selenium, /usr/bin/chromedriver) as
the POS, and `vexa-homologacao iniciar --integracao http` running cases on
them.

The kit's acionador is this same file run with --acionador SOCKET: it hands
each step to the test process over a Unix socket and waits for it to be
done. The test process owns the browser: it performs the step on the page
(the sale typed into the form, the operator's questions answered in the
page's dialog with the step's answers the kit gives, in order; a question
beyond them fails the test), and
answers with the step's exit code. When the simulated power loss ends the
service (exit code 86) the test sees it, starts the service again on the
same directory and port, and the same page pairs again with a new code typed
into its own form (no reload) and goes on; the step that lost power answers
86, as the POS's process would. The service runs from before the kit
starts (the kit asks it for its settings) and takes the homologation mode
from the kit's case file as the file appears, with no new start.

Afterwards the kit's output is judged (testsupport/homologation_check.py:
every case approved, the power loss and the new process in the transcript,
the journal whole, SHA256SUMS), and the report relatorio.html of the run is
opened in Chromium and each case's verdict is read from the rendered page.

Usage: homologacao_navegador_test.py --servidor PATH/vexa-servidor --kit PATH/vexa-homologacao
"""
import argparse
import json
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

import chromium_headless

SERVIDOR = None
KIT = None
CASOS = "H04,H08,H14"
QUEDAS = 1
INI = """[TEF]
CNPJ=12345678000190
NumeroPDV=1
ChaveAutenticacao=CHAVE-DE-TESTE-0001
TempoEspera=0
[IMPRESSAO]
ImpressaoAutomatica=1
NomeImpressora=VEXA-HOMOLOGACAO
[SERVIDOR]
ModoImpressao=imprimir
TempoPergunta=120
"""


# --- the acionador: this file run by the kit ------------------------------------
def acionador(caminho, argumentos):
    """Hands one step to the test process and waits for its end."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(caminho)
        s.sendall((json.dumps(argumentos) + "\n").encode())
        resposta = b""
        while not resposta.endswith(b"\n"):
            parte = s.recv(65536)
            if not parte:
                print("o teste não respondeu ao passo", file=sys.stderr)
                return 5
            resposta += parte
    r = json.loads(resposta)
    print(r.get("saida", ""))
    return int(r["codigo"])


# --- the service ----------------------------------------------------------------------
def porta_livre():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Servico:
    """vexa-servidor as a real process on a directory that outlives it."""

    def __init__(self, dir_):
        self.dir = dir_
        self.porta = porta_livre()
        self.url = "http://127.0.0.1:%d/" % self.porta
        with open(os.path.join(self.dir, "tefConfig.ini"), "w") as f:
            f.write(INI)
        self.proc = None

    def iniciar(self):
        env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "TZ": "UTC",
               "VEXA_SECRET_KEY_FILE": os.path.join(self.dir, ".chave")}
        self.erros = open(os.path.join(self.dir, "servidor.err"), "a")
        self.proc = subprocess.Popen([SERVIDOR, "--dir", self.dir, "--porta", str(self.porta)],
                                     stdout=subprocess.PIPE, stderr=self.erros, env=env, text=True)
        linha = self.proc.stdout.readline()
        if not re.search(r":%d/$" % self.porta, linha.strip()):
            raise RuntimeError("vexa-servidor não iniciou: " + linha)
        with open(os.path.join(self.dir, "vexa-servidor.token")) as f:
            self.token = f.read().strip()

    def parear(self):
        """A one-time pairing code, asked for with the token."""
        req = urllib.request.Request(self.url + "v1/pareamentos", data=b"", method="POST",
                                     headers={"Authorization": "Bearer " + self.token})
        with urllib.request.urlopen(req, timeout=30) as r:
            link = json.loads(r.read())["link"]
        return link, re.search(r"#codigo=([^&]+)", link).group(1)

    def terminou(self):
        return self.proc.poll()

    def parar(self):
        if self.proc is None:
            return None
        codigo = self.proc.poll()
        if codigo is None:
            self.proc.send_signal(signal.SIGTERM)
            codigo = self.proc.wait(timeout=30)
        self.proc.stdout.close()
        self.erros.close()
        return codigo


class QuedaDoServico(Exception):
    pass


class HomologacaoHttpTest(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="vexa-homologacao-http-")
        self.dir = os.path.join(self.base, "servico")
        self.saida = os.path.join(self.base, "relatorio")
        os.mkdir(self.dir)
        self.servico = Servico(self.dir)
        self.servico.iniciar()
        self.perfil = tempfile.mkdtemp(prefix="vexa-chromium-")
        self.nav = chromium_headless.navegador(self.perfil)
        self.quedas = []  # exit codes of the service's ends the test saw
        self.passos = []  # (acao, exit code) of every step performed

    def tearDown(self):
        self.nav.quit()
        shutil.rmtree(self.perfil, ignore_errors=True)
        self.servico.parar()
        if not getattr(self, "_manter", False):
            shutil.rmtree(self.base, ignore_errors=True)

    # --- the page -----------------------------------------------------------------------
    def texto(self, id_):
        from selenium.webdriver.common.by import By
        return self.nav.find_element(By.ID, id_).text

    def esperar(self, condicao, descricao, limite=120):
        """Waits for `condicao` (the page and the service are polled); a
        service that ended raises QuedaDoServico."""
        fim = time.time() + limite
        while time.time() < fim:
            if condicao():
                return
            if self.servico.terminou() is not None:
                raise QuedaDoServico()
            time.sleep(0.05)
        self.fail("a página não chegou a: %s; estado: %s; resultado: %s; conexão: %s" % (
            descricao, self.texto("estado"), self.texto("resultado"), self.texto("conexao")))

    def parear_pela_pagina(self, primeira):
        """The first time the page opens with its pairing link; after the
        service started again, the same page takes a new code typed into its
        own form."""
        from selenium.webdriver.common.by import By
        link, codigo = self.servico.parear()
        if primeira:
            self.nav.get(link)
        else:
            self.esperar(lambda: "Sessão encerrada" in self.texto("conexao")
                         or "Sem sessão" in self.texto("conexao"), "a sessão antiga recusada")
            campo = self.nav.find_element(By.ID, "codigo")
            campo.clear()
            campo.send_keys(codigo)
            self.nav.find_element(By.ID, "conectar").click()
        self.esperar(lambda: "autenticacao: aprovada" in self.texto("estado"), "autenticação aprovada")

    def responder_ate_o_fim(self, tipo, respostas):
        """Answers the page's questions with `respostas`, in order, until
        the operation `tipo` ends; returns its state (aprovada, negada, ...)
        and the questions answered."""
        from selenium.webdriver.common.by import By
        respondidas = []
        fim = re.compile(r"^%s: (\w+)$" % tipo)

        def terminou():
            return fim.match(self.texto("estado").strip()) is not None

        limite = time.time() + 120
        while time.time() < limite:
            if terminou():
                return fim.match(self.texto("estado").strip()).group(1), respondidas
            if self.servico.terminou() is not None:
                raise QuedaDoServico()
            dialogo = self.nav.find_element(By.ID, "pergunta")
            if dialogo.get_attribute("open") is not None:
                pergunta = self.texto("pergunta-texto")
                if pergunta:
                    self.assertLess(len(respondidas), len(respostas),
                                    "pergunta além das respostas do passo %s: %s" % (respostas, pergunta))
                    resposta = respostas[len(respondidas)]
                    campo = self.nav.find_element(By.ID, "pergunta-resposta")
                    campo.clear()
                    campo.send_keys(resposta)
                    self.nav.find_element(By.ID, "pergunta-enviar" if resposta else "pergunta-vazia").click()
                    respondidas.append((pergunta, resposta))
                    self.esperar(lambda: dialogo.get_attribute("open") is None
                                 or self.texto("pergunta-texto") != pergunta, "a pergunta respondida")
            time.sleep(0.05)
        self.fail("%s não terminou; estado: %s; mensagens: %s" % (tipo, self.texto("estado"), self.texto("mensagens")))

    def pagar(self, valor, forma, parcelas, respostas):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import Select
        campo = self.nav.find_element(By.ID, "valor")
        campo.clear()
        campo.send_keys(valor.replace(",", "."))
        Select(self.nav.find_element(By.ID, "forma")).select_by_value(forma or "credito")
        campo = self.nav.find_element(By.ID, "parcelas")
        campo.clear()
        campo.send_keys(parcelas or "1")
        self.nav.find_element(By.ID, "pagar").click()
        estado, respondidas = self.responder_ate_o_fim("pagamento", respostas)
        return "pagamento %s: %s %s; perguntas: %s" % (estado, self.texto("resultado"), self.texto("controle"),
                                                      respondidas)

    # --- the steps the kit hands over ---------------------------------------------------
    def executar(self, argumentos):
        """One step: its exit code and output, as a POS's process would give."""
        acao = argumentos[0] if argumentos else ""
        opcoes = dict(a.split("=", 1) for a in argumentos[1:] if "=" in a)
        # The kit's case is there at every step; the service was started before it.
        self.assertTrue(os.path.exists(os.path.join(self.dir, "vexa-homologacao-caso.json")))
        try:
            if acao in ("autenticar", "abrir"):
                return 0, "autenticacao: aprovada"
            if acao == "reiniciar-pdv":
                return 0, "serviço e página prontos"
            if acao == "pagar":
                respostas = opcoes["respostas"].split("|") if opcoes.get("respostas") else []
                return 0, self.pagar(opcoes.get("valor", ""), opcoes.get("forma", ""), opcoes.get("parcelas", ""),
                                     respostas)
            return 4, "ação que este PDV não faz: %r" % acao
        except QuedaDoServico:
            codigo = self.servico.parar()
            self.quedas.append(codigo)
            self.servico.iniciar()
            self.parear_pela_pagina(False)
            return codigo, "o serviço terminou com o código %d; iniciado de novo" % codigo

    def test_kit_roda_h04_h08_h14_pela_pagina_e_o_relatorio_abre_no_navegador(self):
        self.parear_pela_pagina(True)
        caminho = os.path.join(self.base, "acionador.sock")
        pedidos = queue.Queue()
        escuta = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        escuta.bind(caminho)
        escuta.listen(1)

        def aceitar():
            while True:
                try:
                    conexao, _ = escuta.accept()
                except OSError:
                    return
                dados = b""
                while not dados.endswith(b"\n"):
                    parte = conexao.recv(65536)
                    if not parte:
                        break
                    dados += parte
                pedidos.put((conexao, json.loads(dados) if dados else []))

        threading.Thread(target=aceitar, daemon=True).start()
        acionador_cmd = ("%s %s --acionador %s {acao} valor={valor} forma={forma} parcelas={parcelas} "
                         "respostas={respostas}") % (
            sys.executable, os.path.abspath(__file__), caminho)
        log = open(os.path.join(self.base, "kit.log"), "w")
        kit = subprocess.Popen([KIT, "iniciar", "--integracao", "http", "--dir", self.dir,
                                "--servidor", self.servico.url.rstrip("/"),
                                "--token-arquivo", os.path.join(self.dir, "vexa-servidor.token"),
                                "--casos", CASOS, "--saida", self.saida, "--sem-atestado",
                                "--acionador", acionador_cmd],
                               stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        try:
            while kit.poll() is None:
                try:
                    conexao, argumentos = pedidos.get(timeout=0.2)
                except queue.Empty:
                    continue
                codigo, saida = self.executar(argumentos)
                self.passos.append((argumentos[:1], codigo))
                conexao.sendall((json.dumps({"codigo": codigo, "saida": saida}) + "\n").encode())
                conexao.close()
        finally:
            escuta.close()
            if kit.poll() is None:
                kit.kill()
            kit.wait()
            log.close()
        with open(os.path.join(self.base, "kit.log")) as f:
            saida_do_kit = f.read()
        self._manter = True  # kept for a failure's inspection; removed below on success

        self.assertEqual(self.quedas, [86] * QUEDAS, "saídas do serviço: %s; passos: %s" % (self.quedas, self.passos))
        verificador = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testsupport",
                                   "homologation_check.py")
        resultado = subprocess.run([sys.executable, verificador, "--saida", self.saida,
                                    "--casos", CASOS, "--host", self.dir, "--codigo", str(kit.returncode),
                                    "--quedas", str(QUEDAS)], capture_output=True, text=True)
        self.assertEqual(resultado.returncode, 0, resultado.stdout + resultado.stderr + "\nkit:\n" + saida_do_kit)

        # The report of the run, rendered by the browser: each case's verdict.
        self.nav.get("file://" + os.path.join(self.saida, "relatorio.html"))
        veredictos = self.veredictos_na_pagina()
        for caso in CASOS.split(","):
            self.assertEqual(veredictos.get(caso), "aprovado", "veredictos lidos no relatório: %s" % veredictos)
        self._manter = False

    def veredictos_na_pagina(self):
        """Each case's verdict as the rendered report shows it: in the table
        of the cases (section "casos"), the row whose first cell is the
        case's id, its "Resultado" column without the mark (✓/✗)."""
        linhas = self.nav.execute_script(
            "const s = document.getElementById('casos');"
            "const cab = Array.from(s.querySelectorAll('tr th')).map(c => c.innerText.trim());"
            "return [cab, Array.from(s.querySelectorAll('tr')).map("
            "  r => Array.from(r.querySelectorAll('td')).map(c => c.innerText.trim()))];")
        cabecalho, celulas = linhas
        coluna = cabecalho.index("Resultado")
        veredictos = {}
        for linha in celulas:
            if len(linha) > coluna:
                veredictos[linha[0]] = re.sub(r"^[✓✗]\s*", "", linha[coluna])
        return veredictos


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--acionador":
        sys.exit(acionador(sys.argv[2], sys.argv[3:]))
    p = argparse.ArgumentParser()
    p.add_argument("--servidor", required=True)
    p.add_argument("--kit", required=True)
    a, resto = p.parse_known_args()
    SERVIDOR, KIT = os.path.abspath(a.servidor), os.path.abspath(a.kit)
    unittest.main(argv=[sys.argv[0]] + resto)
