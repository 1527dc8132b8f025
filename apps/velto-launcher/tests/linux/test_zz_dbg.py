import json
from test_page_powers import run, shell_script, click_into, size_of  # noqa

def test_dbg3(run, backend, screen):
    api = json.dumps(backend.base + "/e2e/report")
    prelude = (f"var report=o=>fetch({api},{{method:'POST',headers:{{'Content-Type':'text/plain'}},"
               "body:JSON.stringify(o)});")
    mark = backend.mark()
    before = len(run.ours())
    shell_script(backend, prelude + "document.addEventListener('click',()=>{document.documentElement.requestFullscreen().then(()=>report({type:'fs',got:'ok',w:innerWidth}),e=>report({type:'fs',got:String(e)+' '+e.message}))});report({type:'ready'})")
    backend.wait_report(lambda r: r.get("type") == "ready", after=mark, timeout=20)
    (window,) = screen.wait_windows("^QOVA Velto$", 1)
    click_into(screen, window)
    try:
        backend.wait_report(lambda r: r.get("type") == "fs", after=mark, timeout=20)
    finally:
        print(backend.reports[mark:], run.ours()[before:], run.wm.fullscreened)
