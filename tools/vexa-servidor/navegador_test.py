#!/usr/bin/python3
"""vexa-servidor in a real browser: Debian's chromium, headless, driven by
selenium through /usr/bin/chromedriver.

1. The sample page served by the service, opened with a pairing link, pays
   a credit sale in 3 instalments, answering the operator's questions in its
   dialog, shows the receipt, reprints it and cancels the payment; the token
   and the session never reach the page's storage, and the console stays
   free of errors.
2. A pairing link works once: opened again (another browser profile) it
   opens no session and starts nothing.
3. A page served from another origin (another local port) tries to drive
   the service, even knowing the token, and is refused: no operation starts.

Usage: navegador_test.py --servidor PATH/vexa-servidor
"""
import argparse
import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select, WebDriverWait

import chromium_headless

SERVIDOR = None

INI = """[TEF]
CNPJ=12345678000190
NumeroPDV=1
ChaveAutenticacao=CHAVE-DE-TESTE-0001
TempoEspera=0
[IMPRESSAO]
ImpressaoAutomatica=0
[SERVIDOR]
TempoPergunta=60
"""

PAGINA_ESTRANHA = """<!doctype html><meta charset="utf-8"><title>estranha</title>
<pre id="saida"></pre>
<script>
const alvo = "http://127.0.0.1:%(porta)d";
const token = new URLSearchParams(location.hash.slice(1)).get("token");
const saida = document.getElementById("saida");
async function tentar() {
  const r = [];
  try {
    const resp = await fetch(alvo + "/v1/pagamentos", {method: "POST",
      headers: {"Authorization": "Bearer " + token, "Content-Type": "application/json"},
      body: JSON.stringify({valor: 99.99})});
    r.push("cors:" + resp.status);
  } catch (e) { r.push("cors:bloqueado"); }
  try {
    await fetch(alvo + "/v1/pagamentos", {method: "POST", mode: "no-cors",
      headers: {"Content-Type": "text/plain"}, body: JSON.stringify({valor: 99.99})});
    r.push("no-cors:enviado");
  } catch (e) { r.push("no-cors:bloqueado"); }
  try {
    const resp = await fetch(alvo + "/v1/operacoes", {headers: {"Authorization": "Bearer " + token}});
    r.push("leitura:" + resp.status);
  } catch (e) { r.push("leitura:bloqueada"); }
  saida.textContent = r.join(" ");
  document.title = "fim";
}
tentar();
</script>
"""


class Servico:
    """vexa-servidor as a real process on a temporary directory."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="vexa-navegador-")
        with open(os.path.join(self.dir, "tefConfig.ini"), "w") as f:
            f.write(INI)
        env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "TZ": "UTC",
               "VEXA_SECRET_KEY_FILE": os.path.join(self.dir, ".chave")}
        self.erros = open(os.path.join(self.dir, "servidor.err"), "w")  # closed by parar
        self.proc = subprocess.Popen([SERVIDOR, "--dir", self.dir, "--porta", "0"], stdout=subprocess.PIPE,
                                     stderr=self.erros, env=env, text=True)
        linha = self.proc.stdout.readline()
        m = re.search(r":(\d+)/$", linha.strip())
        if not m:
            raise RuntimeError("vexa-servidor não iniciou: " + linha)
        self.porta = int(m.group(1))
        with open(os.path.join(self.dir, "vexa-servidor.token")) as f:
            self.token = f.read().strip()
        self.url = "http://127.0.0.1:%d/" % self.porta

    def get(self, caminho):
        req = urllib.request.Request(self.url.rstrip("/") + caminho,
                                     headers={"Authorization": "Bearer " + self.token})
        with urllib.request.urlopen(req, timeout=30) as r:
            return json.loads(r.read())

    def parear(self):
        """A one-time link to the page, asked for with the token."""
        req = urllib.request.Request(self.url + "v1/pareamentos", data=b"", method="POST",
                                     headers={"Authorization": "Bearer " + self.token})
        with urllib.request.urlopen(req, timeout=30) as r:
            return json.loads(r.read())["link"]

    def parar(self):
        self.proc.send_signal(signal.SIGTERM)
        codigo = self.proc.wait(timeout=30)
        self.proc.stdout.close()
        self.erros.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        return codigo


def navegador(perfil):
    return chromium_headless.navegador(perfil, console=True)


class NavegadorTest(unittest.TestCase):
    def setUp(self):
        self.servico = Servico()
        self.perfil = tempfile.mkdtemp(prefix="vexa-chromium-")
        self.nav = navegador(self.perfil)
        self.espera = WebDriverWait(self.nav, 60)

    def tearDown(self):
        self.nav.quit()
        shutil.rmtree(self.perfil, ignore_errors=True)
        self.assertEqual(self.servico.parar(), 0)

    def texto(self, id_):
        return self.nav.find_element(By.ID, id_).text

    def esperar_texto(self, id_, parte):
        try:
            self.espera.until(EC.text_to_be_present_in_element((By.ID, id_), parte))
        except Exception:
            self.fail("a página não mostrou %r em %s; estado: %s; resultado: %s" % (
                parte, id_, self.texto("estado"), self.texto("resultado")))

    def responder_perguntas(self, respostas, ate):
        """Answers each question the page's dialog shows (by the first key
        found in its text) until element/text `ate` appears."""
        id_, parte = ate
        limite = time.time() + 60
        respondidas = []
        while time.time() < limite:
            if parte in self.texto(id_):
                return respondidas
            dialogo = self.nav.find_element(By.ID, "pergunta")
            if dialogo.get_attribute("open") is not None:
                pergunta = self.texto("pergunta-texto")
                if pergunta:
                    resposta = next((r for chave, r in respostas.items() if chave in pergunta), None)
                    self.assertIsNotNone(resposta, "pergunta inesperada: " + pergunta)
                    campo = self.nav.find_element(By.ID, "pergunta-resposta")
                    campo.clear()
                    campo.send_keys(resposta)
                    self.nav.find_element(By.ID, "pergunta-enviar" if resposta else "pergunta-vazia").click()
                    respondidas.append(pergunta)
                    self.espera.until(lambda n: n.find_element(By.ID, "pergunta").get_attribute("open") is None
                                      or self.texto("pergunta-texto") != pergunta)
            time.sleep(0.05)
        self.fail("a página não mostrou %r em %s; mensagens: %s" % (parte, id_, self.texto("mensagens")))

    def guardado_na_pagina(self):
        """Everything the page's scripts can read back: storage and cookies."""
        return self.nav.execute_script(
            "return JSON.stringify([Object.entries(sessionStorage), Object.entries(localStorage), document.cookie])")

    def erros_do_console(self):
        return [e["message"] for e in self.nav.get_log("browser") if e["level"] == "SEVERE"]

    def test_venda_em_3_parcelas_reimpressao_e_cancelamento_pela_pagina(self):
        s = self.servico
        link = s.parear()
        self.nav.get(link)
        self.esperar_texto("conexao", "Conectado")
        self.esperar_texto("estado", "autenticacao: aprovada")
        self.assertNotIn("codigo", self.nav.current_url)  # the fragment is dropped at once
        guardado = self.guardado_na_pagina()
        self.assertNotIn(s.token, guardado)
        self.assertNotIn("vexa-sessao", guardado)  # HttpOnly: out of the scripts' reach
        self.assertEqual(json.loads(guardado), [[], [], ""])

        valor = self.nav.find_element(By.ID, "valor")
        valor.clear()
        valor.send_keys("150.00")
        Select(self.nav.find_element(By.ID, "forma")).select_by_value("credito")
        parcelas = self.nav.find_element(By.ID, "parcelas")
        parcelas.clear()
        parcelas.send_keys("3")
        self.nav.find_element(By.ID, "pagar").click()
        # No card typed: the simulated PIN pad reads it, then the operator
        # confirms its last four digits in the dialog.
        perguntas = self.responder_perguntas({"Digite o Cartao": "", "4 Ultimos Digitos": "8884"},
                                             ("estado", "pagamento: aprovada"))
        self.assertTrue(any("4 Ultimos Digitos" in p for p in perguntas), perguntas)
        comprovante = self.texto("comprovante")
        self.assertIn("VIA CLIENTE", comprovante)
        self.assertIn("VIA LOJISTA", comprovante)
        self.assertIn("VALOR= 150,00", comprovante)
        self.assertIn("3X", comprovante)
        self.assertIn("TRANSACAO APROVADA", self.texto("mensagens"))
        controle = re.search(r"CONTROLE= (\d+)", comprovante).group(1)
        self.assertIn(controle, self.texto("controle"))

        self.nav.find_element(By.ID, "reimprimir").click()
        self.esperar_texto("estado", "reimpressao: aprovada")
        self.assertIn("REIMPRESSAO", self.texto("comprovante"))

        self.nav.find_element(By.ID, "senha").send_keys("1234")
        self.nav.find_element(By.ID, "cancelar").click()
        self.responder_perguntas({"Digite o Cartao": "", "4 Ultimos Digitos": "8884"},
                                 ("estado", "cancelamento: aprovada"))
        self.assertIn("ESTORNO", self.texto("comprovante"))
        tipos = [(o["tipo"], o["estado"]) for o in s.get("/v1/operacoes")["operacoes"]]
        self.assertIn(("pagamento", "aprovada"), tipos)
        self.assertIn(("cancelamento", "aprovada"), tipos)
        self.assertNotIn(s.token, self.guardado_na_pagina())
        self.assertEqual(self.erros_do_console(), [])

    def test_link_de_pareamento_vale_uma_vez(self):
        s = self.servico
        link = s.parear()
        self.nav.get(link)
        self.esperar_texto("estado", "autenticacao: aprovada")
        self.assertEqual(self.erros_do_console(), [])
        antes = s.get("/v1/operacoes")
        # The same link again, from a browser without the first one's session
        # (as anyone who finds it in the history): refused, nothing starts.
        perfil = tempfile.mkdtemp(prefix="vexa-chromium-")
        outro = navegador(perfil)
        try:
            outro.get(link)
            WebDriverWait(outro, 60).until(
                EC.text_to_be_present_in_element((By.ID, "conexao"), "Código de pareamento inválido"))
            api = outro.execute_script(
                "return fetch('/v1/operacoes').then(r => r.status)")
            self.assertEqual(api, 401)
        finally:
            outro.quit()
            shutil.rmtree(perfil, ignore_errors=True)
        depois = s.get("/v1/operacoes")
        self.assertEqual(depois["operacoes"], antes["operacoes"])

    def test_pagina_de_outra_origem_nao_comanda_o_servico(self):
        s = self.servico
        estranha = tempfile.mkdtemp(prefix="vexa-estranha-")
        with open(os.path.join(estranha, "index.html"), "w") as f:
            f.write(PAGINA_ESTRANHA % {"porta": s.porta})
        manipulador = lambda *a, **k: http.server.SimpleHTTPRequestHandler(*a, directory=estranha, **k)
        http.server.SimpleHTTPRequestHandler.log_message = lambda *a: None
        outro = http.server.ThreadingHTTPServer(("127.0.0.1", 0), manipulador)
        threading.Thread(target=outro.serve_forever, daemon=True).start()
        try:
            self.nav.get("http://127.0.0.1:%d/index.html#token=%s" % (outro.server_address[1], s.token))
            self.espera.until(EC.title_is("fim"))
            saida = self.texto("saida")
        finally:
            outro.shutdown()
            shutil.rmtree(estranha, ignore_errors=True)
        # The preflight is refused, so the browser never sends the payment;
        # the no-cors request goes out and the service refuses it (foreign
        # Origin, no token); the read is refused too.
        self.assertIn("cors:bloqueado", saida)
        self.assertIn("leitura:bloqueada", saida)
        resumo = s.get("/v1/operacoes")
        self.assertEqual(resumo["operacoes"], [], saida)
        self.assertEqual(resumo["ultimoEvento"], 0)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--servidor", required=True)
    args, resto = p.parse_known_args()
    SERVIDOR = os.path.abspath(args.servidor)
    unittest.main(argv=[sys.argv[0]] + resto, verbosity=2)
