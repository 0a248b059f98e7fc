import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { NotFoundPage } from "./not-found-page";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <NotFoundPage />
  </StrictMode>,
);
