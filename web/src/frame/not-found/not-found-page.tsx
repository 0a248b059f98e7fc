// Deliberately self-contained: black on white, white on black when the system prefers dark.
const css = `
  body { margin: 0; color: #000; background: #fff; font-family: system-ui, sans-serif; }
  .nf { height: 100vh; display: flex; align-items: center; justify-content: center; text-align: center; }
  .nf h1 { display: inline-block; margin: 0 20px 0 0; padding: 0 23px 0 0; font-size: 24px; font-weight: 500;
           vertical-align: top; line-height: 49px; border-right: 1px solid rgba(0, 0, 0, .3); }
  .nf-brand { position: absolute; top: 0; left: 0; padding: 16px; font-size: 18px; font-weight: 700; }
  .nf-brand a { color: inherit; text-decoration: none; }
  .nf h2 { font-size: 14px; font-weight: 400; line-height: 49px; margin: 0; }
  @media (prefers-color-scheme: dark) {
    body { color: #fff; background: #000; }
    .nf h1 { border-right: 1px solid rgba(255, 255, 255, .3); }
  }
`;

export function NotFoundPage() {
  return (
    <>
    <style>{css}</style>
    <header className="nf-brand">
      <a href="/">Brindle</a>
    </header>
    <main className="nf">
      <div>
        <h1>404</h1>
        <div style={{ display: "inline-block" }}>
          <h2>This page could not be found.</h2>
        </div>
      </div>
    </main>
    </>
  );
}
