import { mountPage } from "../root-frame";
import { CookiesPage } from "./cookies-page";

mountPage(<CookiesPage />);
